; The setup's own texts in the hub's four languages (the pages' standard texts come with NSIS).

LangString DesktopShortcut ${LANG_FRENCH} "Raccourci sur le Bureau"
LangString DesktopShortcut ${LANG_ENGLISH} "Desktop shortcut"
LangString DesktopShortcut ${LANG_GERMAN} "Verknüpfung auf dem Desktop"
LangString DesktopShortcut ${LANG_SPANISH} "Acceso directo en el escritorio"

LangString ProgramDescription ${LANG_FRENCH} "Le hub Pellory, avec son entrée dans le menu Démarrer."
LangString ProgramDescription ${LANG_ENGLISH} "The Pellory hub, with its entry in the Start menu."
LangString ProgramDescription ${LANG_GERMAN} "Der Pellory-Hub mit seinem Eintrag im Startmenü."
LangString ProgramDescription ${LANG_SPANISH} "El hub Pellory, con su entrada en el menú Inicio."

LangString DesktopDescription ${LANG_FRENCH} "Une icône Pellory sur le Bureau de chaque utilisateur."
LangString DesktopDescription ${LANG_ENGLISH} "A Pellory icon on every user's desktop."
LangString DesktopDescription ${LANG_GERMAN} "Ein Pellory-Symbol auf dem Desktop aller Benutzer."
LangString DesktopDescription ${LANG_SPANISH} "Un icono de Pellory en el escritorio de todos los usuarios."

LangString AskingToQuit ${LANG_FRENCH} "Pellory est ouvert : demande de fermeture…"
LangString AskingToQuit ${LANG_ENGLISH} "Pellory is open: asking it to close…"
LangString AskingToQuit ${LANG_GERMAN} "Pellory ist geöffnet und wird gebeten, sich zu schließen …"
LangString AskingToQuit ${LANG_SPANISH} "Pellory está abierto: pidiéndole que se cierre…"

LangString HubStillOpen ${LANG_FRENCH} "Pellory est encore ouvert et ne peut pas être remplacé. Ferme-le, puis clique sur Réessayer."
LangString HubStillOpen ${LANG_ENGLISH} "Pellory is still open and cannot be replaced. Close it, then click Retry."
LangString HubStillOpen ${LANG_GERMAN} "Pellory ist noch geöffnet und kann nicht ersetzt werden. Schließe es und klicke dann auf „Wiederholen“."
LangString HubStillOpen ${LANG_SPANISH} "Pellory sigue abierto y no se puede reemplazar. Ciérralo y haz clic en Reintentar."

LangString HubStillOpenUninstall ${LANG_FRENCH} "Pellory est encore ouvert et ne peut pas être désinstallé. Ferme-le, puis clique sur Réessayer."
LangString HubStillOpenUninstall ${LANG_ENGLISH} "Pellory is still open and cannot be uninstalled. Close it, then click Retry."
LangString HubStillOpenUninstall ${LANG_GERMAN} "Pellory ist noch geöffnet und kann nicht deinstalliert werden. Schließe es und klicke dann auf „Wiederholen“."
LangString HubStillOpenUninstall ${LANG_SPANISH} "Pellory sigue abierto y no se puede desinstalar. Ciérralo y haz clic en Reintentar."

LangString WriteFailed ${LANG_FRENCH} "Impossible d'écrire dans $INSTDIR. La version installée n'a pas été modifiée."
LangString WriteFailed ${LANG_ENGLISH} "Could not write to $INSTDIR. The installed version was left as it was."
LangString WriteFailed ${LANG_GERMAN} "In $INSTDIR konnte nicht geschrieben werden. Die installierte Version bleibt unverändert."
LangString WriteFailed ${LANG_SPANISH} "No se pudo escribir en $INSTDIR. La versión instalada no se ha modificado."

LangString RemoveFailed ${LANG_FRENCH} "Impossible de supprimer les fichiers de Pellory dans $INSTDIR. Ferme Pellory et réessaie."
LangString RemoveFailed ${LANG_ENGLISH} "Could not remove Pellory's files from $INSTDIR. Close Pellory and try again."
LangString RemoveFailed ${LANG_GERMAN} "Die Dateien von Pellory in $INSTDIR konnten nicht entfernt werden. Schließe Pellory und versuch es noch einmal."
LangString RemoveFailed ${LANG_SPANISH} "No se pudieron eliminar los archivos de Pellory en $INSTDIR. Cierra Pellory y vuelve a intentarlo."

LangString UninstalledKeeps ${LANG_FRENCH} "Pellory a été désinstallé.$\r$\n$\r$\nTes plug-ins, applications et ensembles Reaktor restent installés et continuent de fonctionner dans ton logiciel de musique (DAW).$\r$\n$\r$\nTa liste de produits installés (installed.json), le journal de Pellory et ta session enregistrée sont conservés : réinstalle Pellory pour tout retrouver."
LangString UninstalledKeeps ${LANG_ENGLISH} "Pellory has been uninstalled.$\r$\n$\r$\nYour plug-ins, applications and Reaktor ensembles stay installed and keep working in your DAW.$\r$\n$\r$\nYour list of installed products (installed.json), Pellory's log and your saved session are kept: install Pellory again to find everything as you left it."
LangString UninstalledKeeps ${LANG_GERMAN} "Pellory wurde deinstalliert.$\r$\n$\r$\nDeine Plug-ins, Anwendungen und Reaktor-Ensembles bleiben installiert und funktionieren weiterhin in deiner DAW.$\r$\n$\r$\nDie Liste deiner installierten Produkte (installed.json), das Protokoll von Pellory und deine gespeicherte Sitzung bleiben erhalten: Installiere Pellory erneut, und alles ist wieder da."
LangString UninstalledKeeps ${LANG_SPANISH} "Pellory se ha desinstalado.$\r$\n$\r$\nTus plug-ins, aplicaciones y ensembles de Reaktor siguen instalados y funcionando en tu DAW.$\r$\n$\r$\nTu lista de productos instalados (installed.json), el registro de Pellory y tu sesión guardada se conservan: vuelve a instalar Pellory y lo encontrarás todo como lo dejaste."
