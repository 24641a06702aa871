; The Windows setup program: Pellory (and pellory-cli.exe when the build has it) for every user
; of the machine, under Program Files, with its uninstaller listed in "Apps and features".
;
; makensis -DPELLORY_VERSION=X.Y.Z -DPELLORY_EXE=... -DPELLORY_ICON=... -DPELLORY_OUTFILE=...
;          [-DPELLORY_CLI=...] [-DPELLORY_FAST_COMPRESSION] Setup.nsi
; (scripts/make-windows-setup.sh passes them.)
;
; Exit codes: 0 installed; 1 cancelled by the user; 2 stopped (a file in use or not written).
; Silent with /S; /D=FOLDER (last, unquoted) picks the folder; /DESKTOP adds the desktop shortcut.

Unicode true
; A 64-bit setup for a 64-bit program (Wine in CI runs 64-bit programs only): no file system
; or registry redirection to undo.
Target amd64-unicode
!ifdef PELLORY_FAST_COMPRESSION
    SetCompressor zlib
!else
    SetCompressor /SOLID lzma
!endif
RequestExecutionLevel admin
ManifestDPIAware true
; A file that cannot be written stops the setup; it is never skipped.
AllowSkipFiles off

!ifndef PELLORY_VERSION | PELLORY_EXE | PELLORY_ICON | PELLORY_OUTFILE
    !error "PELLORY_VERSION, PELLORY_EXE, PELLORY_ICON and PELLORY_OUTFILE must be defined"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pellory"
!define HUB "Pellory.exe"
!define CLI "pellory-cli.exe"
!define UNINSTALLER "Uninstall.exe"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

Name "Pellory"
OutFile "${PELLORY_OUTFILE}"
InstallDir "$PROGRAMFILES64\Quorvane\Pellory"
BrandingText "Quorvane"

VIProductVersion "${PELLORY_VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Pellory"
VIAddVersionKey /LANG=1033 "CompanyName" "Quorvane"
VIAddVersionKey /LANG=1033 "FileDescription" "Pellory Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${PELLORY_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${PELLORY_VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Quorvane"

!define MUI_ICON "${PELLORY_ICON}"
!define MUI_UNICON "${PELLORY_ICON}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${HUB}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$(UninstalledKeeps)"
!define MUI_FINISHPAGE_TEXT_LARGE
!insertmacro MUI_UNPAGE_FINISH

; The first one is the language of every system whose language is none of the four.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "Spanish"

!include "${__FILEDIR__}/SetupStrings.nsh"

; The hub's own choice: QVZ_LANG when set (an empty one means English), else the language of the
; user's locale (GetUserDefaultLangID, what the hub reads through GetLocaleInfo).
!macro ChooseLanguage
    ClearErrors
    ReadEnvStr $0 QVZ_LANG
    ${If} ${Errors}
        System::Call 'kernel32::GetUserDefaultLangID() i .r1'
        IntOp $1 $1 & 0x3FF
        ; Primary language numbers: French 0x0C, German 0x07, Spanish 0x0A.
        ${If} $1 = 0x0C
            StrCpy $0 "fr"
        ${ElseIf} $1 = 0x07
            StrCpy $0 "de"
        ${ElseIf} $1 = 0x0A
            StrCpy $0 "es"
        ${Else}
            StrCpy $0 "en"
        ${EndIf}
    ${EndIf}
    StrCpy $0 $0 2
    ${If} $0 == "fr"
        StrCpy $LANGUAGE ${LANG_FRENCH}
    ${ElseIf} $0 == "de"
        StrCpy $LANGUAGE ${LANG_GERMAN}
    ${ElseIf} $0 == "es"
        StrCpy $LANGUAGE ${LANG_SPANISH}
    ${Else}
        StrCpy $LANGUAGE ${LANG_ENGLISH}
    ${EndIf}
!macroend

; $0 = 1 when one of the program's files in $INSTDIR cannot be opened for writing: a running
; hub (or command-line tool) keeps its image mapped, and then nothing may be replaced.
Var hubsAsked

!macro CheckInUse NAME
    ${If} ${FileExists} "$INSTDIR\${NAME}"
        ClearErrors
        FileOpen $1 "$INSTDIR\${NAME}" a
        ${If} ${Errors}
            StrCpy $0 1
        ${Else}
            FileClose $1
        ${EndIf}
    ${EndIf}
!macroend

!macro FilesInUse un
Function ${un}FilesInUse
    Push $1
    StrCpy $0 0
    !insertmacro CheckInUse "${HUB}"
    !insertmacro CheckInUse "${CLI}"
!if "${un}" == ""
    ; The uninstaller runs from a copy of itself; the original may still be ending as it starts.
    !insertmacro CheckInUse "${UNINSTALLER}"
!endif
    Pop $1
FunctionEnd

; Asks each window of the hub installed in $INSTDIR to close, as its close button does: with no
; job it ends at once, with one it asks the user first. $hubsAsked counts them.
Function ${un}AskHubToQuit
    Push $1
    Push $2
    Push $3
    Push $4
    StrCpy $1 0
    StrCpy $hubsAsked 0
    ${Do}
        System::Call 'user32::FindWindowExW(p 0, p r1, p 0, w "Pellory") p .r1'
        ${If} $1 P= 0
            ${Break}
        ${EndIf}
        System::Call 'user32::GetWindowThreadProcessId(p r1, *i .r2)'
        ; PROCESS_QUERY_LIMITED_INFORMATION
        System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r2) p .r3'
        ${If} $3 P<> 0
            System::Call 'kernel32::QueryFullProcessImageNameW(p r3, i 0, w .r4, *i ${NSIS_MAX_STRLEN}) i .r2'
            System::Call 'kernel32::CloseHandle(p r3)'
            ${If} $2 <> 0
            ${AndIf} $4 == "$INSTDIR\${HUB}"
                System::Call 'user32::PostMessageW(p r1, i ${WM_CLOSE}, p 0, p 0)'
                IntOp $hubsAsked $hubsAsked + 1
            ${EndIf}
        ${EndIf}
    ${Loop}
    Pop $4
    Pop $3
    Pop $2
    Pop $1
FunctionEnd

; Until no file of the program is in use: asks the hub to quit and waits up to 20 s for it, then
; tells the user it must be closed (Retry / Cancel; a silent run cancels). Cancel stops the setup
; before anything was replaced. With no hub window to ask (the command-line tool, a hub still
; starting) there is nothing to wait for.
Function ${un}WaitUntilClosed
    Exch $5   ; the message shown when the files stay in use
    Push $0
    Push $6
    ${Do}
        Call ${un}FilesInUse
        ${If} $0 == 0
            ${Break}
        ${EndIf}
        Call ${un}AskHubToQuit
        ${IfThen} $hubsAsked > 0 ${|} DetailPrint "$(AskingToQuit)" ${|}
        ${For} $6 1 100
            ${IfThen} $hubsAsked == 0 ${|} ${ExitFor} ${|}
            Sleep 200
            Call ${un}FilesInUse
            ${IfThen} $0 == 0 ${|} ${ExitFor} ${|}
        ${Next}
        ${If} $0 == 0
            ${Break}
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$5" /SD IDCANCEL IDRETRY retry
        Goto stop
    retry:
    ${Loop}
    Pop $6
    Pop $0
    Pop $5
    Return
stop:
    DetailPrint "$5"
    SetErrorLevel 2
    Abort
FunctionEnd
!macroend
!insertmacro FilesInUse ""
!insertmacro FilesInUse "un."

; Places NAME.qvznew under NAME, keeping the old one as NAME.qvzold until every file is placed.
!macro PlaceStaged NAME
    ${If} ${FileExists} "$INSTDIR\${NAME}"
        Rename "$INSTDIR\${NAME}" "$INSTDIR\${NAME}.qvzold"
        IfErrors rollback
    ${EndIf}
    Rename "$INSTDIR\${NAME}.qvznew" "$INSTDIR\${NAME}"
    IfErrors rollback
!macroend

; Puts NAME back as it was: the new file goes, the old one (if any) returns.
!macro RestoreOld NAME
    ${If} ${FileExists} "$INSTDIR\${NAME}.qvzold"
        Delete "$INSTDIR\${NAME}"
        Rename "$INSTDIR\${NAME}.qvzold" "$INSTDIR\${NAME}"
    ${ElseIf} $freshInstall == 1
        Delete "$INSTDIR\${NAME}"
    ${EndIf}
    Delete "$INSTDIR\${NAME}.qvznew"
!macroend

Var freshInstall
Var oldInstDir   ; where the installed version is, when an upgrade goes to another folder
Var newInstDir

; Waits, as for $INSTDIR, until no program file in $oldInstDir is in use.
!macro WaitUntilOldClosed
    ${If} $oldInstDir != ""
        StrCpy $newInstDir $INSTDIR
        StrCpy $INSTDIR $oldInstDir
        Push "$(HubStillOpen)"
        Call WaitUntilClosed
        StrCpy $INSTDIR $newInstDir
    ${EndIf}
!macroend

Section "Pellory" SecProgram
    SectionIn RO
    ; The folder may have been changed on the directory page since .onInit.
    ${If} $oldInstDir == $INSTDIR
    ${OrIfNot} ${FileExists} "$oldInstDir\${HUB}"
        StrCpy $oldInstDir ""
    ${EndIf}
    SetOutPath "$INSTDIR"
    Push "$(HubStillOpen)"
    Call WaitUntilClosed
    !insertmacro WaitUntilOldClosed

    StrCpy $freshInstall 1
    ${IfThen} ${FileExists} "$INSTDIR\${HUB}" ${|} StrCpy $freshInstall 0 ${|}

    ; What a stopped run left behind; an old file that cannot go would block the swap below.
    ClearErrors
    Delete "$INSTDIR\${HUB}.qvznew"
    Delete "$INSTDIR\${HUB}.qvzold"
    Delete "$INSTDIR\${CLI}.qvznew"
    Delete "$INSTDIR\${CLI}.qvzold"
    Delete "$INSTDIR\${UNINSTALLER}.qvznew"
    Delete "$INSTDIR\${UNINSTALLER}.qvzold"
    IfErrors write_failed

    ; Every new file is written beside the old ones first: a write that fails leaves the
    ; installed version whole.
    ClearErrors
    File "/oname=${HUB}.qvznew" "${PELLORY_EXE}"
!ifdef PELLORY_CLI
    File "/oname=${CLI}.qvznew" "${PELLORY_CLI}"
!endif
    WriteUninstaller "$INSTDIR\${UNINSTALLER}.qvznew"
    IfErrors write_failed

    ; A hub started since the check would make a rename fail: everything goes back.
    Push "$(HubStillOpen)"
    Call WaitUntilClosed
    ClearErrors
    !insertmacro PlaceStaged "${HUB}"
!ifdef PELLORY_CLI
    !insertmacro PlaceStaged "${CLI}"
!endif
    !insertmacro PlaceStaged "${UNINSTALLER}"
    Delete "$INSTDIR\${HUB}.qvzold"
    Delete "$INSTDIR\${CLI}.qvzold"
    Delete "$INSTDIR\${UNINSTALLER}.qvzold"
!ifndef PELLORY_CLI
    ; An older version's command-line tool must not outlive the version it came with.
    Delete "$INSTDIR\${CLI}"
!endif

    CreateShortcut "$SMPROGRAMS\Pellory.lnk" "$INSTDIR\${HUB}" "" "$INSTDIR\${HUB}" 0

    ; An upgrade into another folder: the older version's program files go from the old one,
    ; now that the new ones are in place (its shortcuts were the ones just rewritten). Nothing
    ; else there is the setup's to delete, and the folders go only when empty.
    ${If} $oldInstDir != ""
        !insertmacro WaitUntilOldClosed
        Delete "$oldInstDir\${HUB}"
        Delete "$oldInstDir\${CLI}"
        Delete "$oldInstDir\${UNINSTALLER}"
        Delete "$oldInstDir\${HUB}.qvznew"
        Delete "$oldInstDir\${HUB}.qvzold"
        Delete "$oldInstDir\${CLI}.qvznew"
        Delete "$oldInstDir\${CLI}.qvzold"
        Delete "$oldInstDir\${UNINSTALLER}.qvznew"
        Delete "$oldInstDir\${UNINSTALLER}.qvzold"
        RMDir "$oldInstDir"
        RMDir "$PROGRAMFILES64\Quorvane"
    ${EndIf}

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Pellory"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${PELLORY_VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quorvane"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${HUB},0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    Return

rollback:
    !insertmacro RestoreOld "${HUB}"
    !insertmacro RestoreOld "${CLI}"
    !insertmacro RestoreOld "${UNINSTALLER}"
write_failed:
    Delete "$INSTDIR\${HUB}.qvznew"
    Delete "$INSTDIR\${CLI}.qvznew"
    Delete "$INSTDIR\${UNINSTALLER}.qvznew"
    ${If} $freshInstall == 1
        RMDir "$INSTDIR"
    ${EndIf}
    MessageBox MB_OK|MB_ICONSTOP "$(WriteFailed)" /SD IDOK
    DetailPrint "$(WriteFailed)"
    SetErrorLevel 2
    Abort
SectionEnd

Section /o "$(DesktopShortcut)" SecDesktop
    CreateShortcut "$DESKTOP\Pellory.lnk" "$INSTDIR\${HUB}" "" "$INSTDIR\${HUB}" 0
SectionEnd

Section "-LeaveOutDesktop"
    ; Unticked on an upgrade: the shortcut the older version made goes.
    ${IfNot} ${SectionIsSelected} ${SecDesktop}
        Delete "$DESKTOP\Pellory.lnk"
    ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "$(ProgramDescription)"
    !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "$(DesktopDescription)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
    !insertmacro ChooseLanguage
    SetRegView 64
    SetShellVarContext all
    ; An upgrade goes where the installed version is, unless /D= says otherwise.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $INSTDIR == "$PROGRAMFILES64\Quorvane\Pellory"
        ${IfThen} $0 != "" ${|} StrCpy $INSTDIR $0 ${|}
    ${EndIf}
    StrCpy $oldInstDir $0
    ; The desktop shortcut: kept on an upgrade; /DESKTOP asks for it.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/DESKTOP" $1
    ${IfNot} ${Errors}
    ${OrIf} ${FileExists} "$DESKTOP\Pellory.lnk"
        !insertmacro SelectSection ${SecDesktop}
    ${EndIf}
FunctionEnd

Function un.onInit
    !insertmacro ChooseLanguage
    SetRegView 64
    SetShellVarContext all
FunctionEnd

; Only the program's own files, its shortcuts and its entry go. The plug-ins, applications and
; ensembles it installed, installed.json, the log (AppData\Roaming\Quorvane\Hub) and the session
; in the Credential Manager stay: the plug-ins must keep working in the DAW.
Section "Uninstall"
    Push "$(HubStillOpenUninstall)"
    Call un.WaitUntilClosed
    ClearErrors
    Delete "$INSTDIR\${HUB}"
    Delete "$INSTDIR\${CLI}"
    IfErrors remove_failed
    Delete "$SMPROGRAMS\Pellory.lnk"
    Delete "$DESKTOP\Pellory.lnk"
    Delete "$INSTDIR\${UNINSTALLER}"
    ; Only when empty: Quorvane also holds the applications the hub installed.
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\Quorvane"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    Return
remove_failed:
    MessageBox MB_OK|MB_ICONSTOP "$(RemoveFailed)" /SD IDOK
    DetailPrint "$(RemoveFailed)"
    SetErrorLevel 2
    Abort
SectionEnd
