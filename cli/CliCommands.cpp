/*
 * Carries out one parsed command on a Controller and returns the process exit code. runCommand
 * makes a Session, which picks a method by command name; where work has to finish first, the
 * method keeps the message loop turning in pumpUntil. whoami, list and the product jobs restore
 * the stored session and stop without one, while verify goes on. Product jobs go in a fixed order:
 * find every product, plan what each needs, then run what is left. Answers and JSON documents go
 * to standard output; notes, progress and per-product lines go to standard error.
 */
#include "cli/CliCommands.h"
#include "text/Translate.h"
#include "cli/CliTerminal.h"
#include "controller/Controller.h"
#include "controller/HubState.h"
#include "text/DownloadText.h"
#include "installer/InstallManifest.h"
#include "model/JsonWriter.h"
#include "server/ErrorMessages.h"
#include "server/SessionStore.h"
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace juce
{
// Declared by hand because pumpUntil calls it directly. Name and parameter type have to match
// JUCE's own definition, or the program does not link.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace pellory::cli
{
namespace
{
constexpr int sessionLimitMs = 120 * 1000; // a keyring (2 s per call) and a few exchanges with their own time-outs
// Also the longest usual delay, in milliseconds, before a tick callback notices Ctrl+C.
constexpr int tickMs = 250;

/** Runs the message loop until the condition holds, Ctrl+C, or the time-out; calls tick
    about every tickMs. False when it ended without the condition. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs, const std::function<void()>& tick = {},
                bool stopOnInterrupt = true)
{
    // A negative time-out means no limit. With stopOnInterrupt false, Ctrl+C does not end the
    // loop, and the tick callback has to act on it.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The first tick is due at once. If the condition already holds on entry, though, tick is not
    // called at all.
    auto nextTick = start;

    while (! condition())
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        // The condition is asked once more, so work that ended just as the time ran out still
        // counts as done.
        if ((stopOnInterrupt && wasInterrupted()) || (timeoutMs >= 0 && now - start >= timeoutMs))
            return condition();

        if (tick && now >= nextTick)
        {
            tick();
            // Counted from now and not from the planned time, so a slow pass is not followed by a
            // burst of ticks.
            nextTick = now + tickMs;
        }

        // With true the call returns at once when no message waits. Only then does the loop sleep,
        // so queued messages are handled without pause and an idle wait does not take a whole
        // processor core.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
    }

    return true;
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    // The var made at the end takes over the reference-counted object, so nothing has to delete
    // it. Members keep the order in which they are listed.
    auto* o = new juce::DynamicObject();

    for (const auto& [name, value] : members)
        o->setProperty (name, value);

    return juce::var (o);
}

// These words appear both in the table and in the JSON of list, so changing one changes what
// scripts read.
const char* stateName (InstallState s)
{
    // No default case, so a compiler that warns about switches can point at a state added later;
    // such a value would come out as "unavailable".
    switch (s)
    {
        case InstallState::notInstalled:
            return "not-installed";
        case InstallState::installed:
            return "installed";
        case InstallState::updateAvailable:
            return "update-available";
        case InstallState::unavailable:
            break;
    }

    return "unavailable";
}

/** One document on standard output, its lines ended by LF alone (the writer ends them with CR LF). */
juce::String jsonDocument (const juce::var& value)
{
    return toStandardJson (value, false).replace ("\r\n", "\n") + "\n";
}

juce::String padded (const juce::String& text, int width)
{
    // Text that fills the column or overflows it still gets one space, so neighbours never run
    // together: "abc" at width 5 gets two spaces, "abcdef" gets one.
    return text.length() >= width ? text + " " : text + juce::String::repeatedString (" ", width - text.length());
}

// One command's run. It holds references only, so the Controller and the arguments have to outlive
// it.
class Session
{
public:
    Session (Controller& c, const Arguments& a) : hub (c), args (a) {}

    int run()
    {
        // Names without a line below go to jobs(), meant for install, update, uninstall and
        // repair. help has no branch here, so the caller answers it before making a Session.
        const auto& c = args.command;

        if (c == "sign-in") return signIn();
        if (c == "sign-out") return signOut();
        if (c == "whoami") return whoami();
        if (c == "list") return list();
        if (c == "verify") return verify();
        return jobs();
    }

private:
    Controller& hub;
    const Arguments& args;

    /** The error of a command: text on standard error, or with --json a document. */
    int fail (int code, const juce::String& text)
    {
        // With --json the error goes out twice: as a document, so a script finds JSON on standard
        // output, and as text on standard error.
        if (args.json)
            writeOut (jsonDocument (object ({
                { "error",     text },
                { "exit_code", code }
            })));

        writeErr ("pellory-cli: " + text + "\n");
        return code;
    }

    // Callers pass both forms and only the one asked for is written.
    void print (const juce::var& json, const juce::String& text)
    {
        writeOut (args.json ? jsonDocument (json) : text);
    }

    // False means Ctrl+C or the time limit; callers ask wasInterrupted() to tell which.
    bool waitIdle()
    {
        return pumpUntil ([this] { return hub.getBusyCount() == 0; }, sessionLimitMs);
    }

    /** 0 when signed in (perhaps offline), else the exit code. */
    int resumeSession()
    {
        // Restoring is only started here; its result is read once the Controller's busy count is
        // back to zero.
        hub.restoreSession();

        // Running out of time is reported as a missing connection. Ctrl+C ends with its code
        // alone, without a message.
        if (! waitIdle())
            return wasInterrupted() ? exitCancelled : fail (exitNoConnection, errorMessage ("network"));

        if (hub.isSignedIn())
            return 0;

        // A remembered address is taken as the sign of an earlier session that no longer holds,
        // hence a different text. The exit code is the same as for someone who never signed in.
        if (hub.takeRememberedEmail().isNotEmpty())
            return fail (exitNotSignedIn, errorMessage ("unauthorized"));

        return fail (exitNotSignedIn, "Not signed in. Sign in first: pellory-cli sign-in --email ADDRESS");
    }

    void noteOffline()
    {
        if (hub.isOffline())
            writeErr ("pellory-cli: " + TRANS ("Hors ligne · catalogue en cache") + "\n");
    }

    int signIn()
    {
        // The prompt goes to standard error, so it never mixes with the answer or the JSON on
        // standard output. A piped password gets no prompt.
        if (! args.passwordStdin)
            writeErr ("Password for " + args.email.trim() + ": ");

        const auto password = readSecretLine();

        // Asked before the password is looked at, so that Ctrl+C at the prompt ends with 130 and
        // not as a usage error.
        if (wasInterrupted())
            return exitCancelled;

        // No line at all and an empty line are treated alike, and no request is sent for either.
        if (! password.has_value() || password->isEmpty())
            return fail (exitUsage, "no password given");

        hub.signIn (args.email, *password);

        if (! waitIdle())
            return wasInterrupted() ? exitCancelled : fail (exitNoConnection, errorMessage ("network"));

        if (! hub.isSignedIn())
        {
            // The reason is known here only as text, so the exit code hangs on comparing it with
            // the message for "network". If the two were worded differently, a lost connection
            // would exit with 3, not 4.
            const auto text = hub.getStatusMessage();
            return fail (text == errorMessage ("network") ? exitNoConnection : exitNotSignedIn, text);
        }

        // Only a warning: the sign-in itself worked and the command still exits with 0.
        if (! sessionStoreMayHoldSecrets())
            writeErr ("pellory-cli: no keyring answers: the session is not kept for the next command\n");

        print (object ({
                   { "signed_in", true                  },
                   { "email",     hub.getAccountEmail() }
        }),
               "Signed in as " + hub.getAccountEmail() + "\n");
        return exitDone;
    }

    int signOut()
    {
        // Does not restore the session or look whether there is one, so signing out twice gives
        // the same answer and exit code 0.
        hub.signOut();
        print (object ({
                   { "signed_in", false }
        }),
               "Signed out.\n");
        return exitDone;
    }

    int whoami()
    {
        // Any code other than 0 ends the command; resumeSession has already reported the reason
        // where there is one to report.
        if (const auto code = resumeSession())
            return code;

        noteOffline();
        print (object ({
                   { "email",   hub.getAccountEmail() },
                   { "offline", hub.isOffline()       }
        }),
               hub.getAccountEmail() + "\n");
        return exitDone;
    }

    int list()
    {
        if (const auto code = resumeSession())
            return code;

        noteOffline();
        // The installed versions by product id, joined below with the catalogue.
        const auto installed = hub.getInstaller().getInstalledVersions();
        juce::Array<juce::var> rows;
        juce::String text;
        // Ids seen in the catalogue, so that the second loop can pick out the installed products
        // it lacks.
        juce::StringArray listed;

        const auto add = [&] (const Product& p, const juce::String& version, InstallState state) {
            // "installed" goes by the version and not by the state, so an outdated product shows
            // under both --installed and --updates.
            const bool wanted = args.filter.isEmpty()
                                || (args.filter == "installed" && version.isNotEmpty())
                                || (args.filter == "updates" && state == InstallState::updateAvailable)
                                || (args.filter == "available" && state == InstallState::notInstalled);

            if (! wanted)
                return;

            // A product that is not installed has null as its installed version in the JSON, and
            // "-" in the table.
            rows.add (object ({
                { "id",                p.id                                                     },
                { "name",              p.name                                                   },
                { "version",           p.version                                                },
                { "installed_version", version.isNotEmpty() ? juce::var (version) : juce::var() },
                { "state",             stateName (state)                                        }
            }));
            // The widths 16, 22, 10 and 10 are used again for the heading line below and have to
            // stay equal to it.
            text << padded (p.id, 16) << padded (p.name, 22) << padded (p.version.isNotEmpty() ? p.version : "-", 10)
                 << padded (version.isNotEmpty() ? version : "-", 10) << stateName (state) << "\n";
        };

        for (const auto& p : hub.getProducts())
        {
            const auto it = installed.find (p.id);
            const auto version = it != installed.end() ? it->second : juce::String();
            add (p, version, HubState::installStateFor (p, version));
            listed.add (p.id);
        }

        // Installed, but no longer in the catalogue.
        for (const auto& [id, version] : installed)
            if (! listed.contains (id))
                add (onlyNamed (id), version, InstallState::installed);

        // The heading is added only above at least one row. With no match the table prints
        // nothing, while the JSON still holds an empty list of products.
        if (text.isNotEmpty())
            text = padded ("ID", 16) + padded ("NAME", 22) + padded ("VERSION", 10) + padded ("INSTALLED", 10) + "STATE\n" + text;

        print (object ({
                   { "offline",  hub.isOffline() },
                   { "products", rows            }
        }),
               text);
        return exitDone;
    }

    int verify()
    {
        // A local look: a session gives the names, but none is needed.
        hub.restoreSession();

        // Only Ctrl+C ends the command here. After a time-out or without a session it goes on,
        // with ids in place of the names it could not get.
        if (! waitIdle() && wasInterrupted())
            return exitCancelled;

        const auto products = hub.getProducts();
        const auto installed = hub.getInstaller().getInstalledVersions();
        juce::StringArray ids (args.ids);

        // All ids are checked before any file is read, so one wrong id stops the command with a
        // usage error and no partial result.
        for (const auto& id : ids)
            if (installed.count (id) == 0)
            {
                juce::StringArray known;

                for (const auto& [installedId, version] : installed)
                    known.add (installedId);

                const auto near = closestMatch (id, known);
                return fail (exitUsage, "not an installed product: " + id.quoted() + (near.isNotEmpty() ? ". Did you mean " + near.quoted() + "?" : juce::String()));
            }

        // Without ids, every installed product is checked, in the order of the map's keys.
        if (ids.isEmpty())
            for (const auto& [id, version] : installed)
                ids.add (id);

        // Falls back to the id when the catalogue does not list the product or could not be
        // loaded.
        const auto nameOf = [&products] (const juce::String& id) {
            for (const auto& p : products)
                if (p.id == id)
                    return p.name;

            return id;
        };

        // Files are read on a thread of their own; Ctrl+C stops it between blocks.
        std::atomic<bool> cancel { false }, done { false };
        // Written by the worker alone until join() and read only after it, so it needs no lock.
        // While both threads run, they signal each other through the two atomics.
        std::map<juce::String, std::optional<ProductHealth>> found;
        const auto& installer = hub.getInstaller();
        std::thread worker ([&] {
            // After a cancel the remaining ids are skipped and get no entry in found, which is how
            // they are recognised as cancelled below.
            for (const auto& id : ids)
                if (! cancel.load())
                    found[id] = installer.verifyProduct (id, {}, &cancel);

            // Set last, whether or not the loop was cancelled, so the waiting loop always gets its
            // end.
            done = true;
        });

        // Without a time limit, as hashing may take long. The wait does not stop on Ctrl+C itself:
        // the tick has to pass it on as cancel first, or join() would sit through all the
        // remaining files.
        pumpUntil ([&done] { return done.load(); }, -1, [&cancel] {
            if (wasInterrupted())
                cancel = true;
        }, false);
        // Has to come before found is read, and before the locals that the worker refers to go out
        // of scope.
        worker.join();

        bool anyDamaged = false;
        juce::Array<juce::var> results;

        for (const auto& id : ids)
        {
            const auto it = found.find (id);
            // Neither a missing entry nor an empty result counts as checked, so a product stopped
            // midway is shown as cancelled and not as damaged or intact.
            const bool checked = it != found.end() && it->second.has_value();
            const auto health = checked ? *it->second : ProductHealth {};
            const auto outcome = ! checked ? "cancelled" : health.isDamaged() ? "damaged"
                                                                              : "intact";
            const auto text = ! checked            ? TRANS ("Annulé.")
                              : health.isDamaged() ? juce::String (health.missingItems) + " items missing, " + juce::String (health.missingFiles)
                                                         + " files missing, " + juce::String (health.changedFiles) + " files changed. Repair: pellory-cli repair " + id
                                                   : juce::String (health.hasManifest ? "Every file as placed." : "Every item present (no list of files to compare).");
            anyDamaged = anyDamaged || (checked && health.isDamaged());
            // Written with or without --json. Standard output gets nothing but the document, so
            // without --json it stays empty.
            writeErr (nameOf (id) + ": " + text + "\n");
            results.add (object ({
                { "id",                id                                                                     },
                { "name",              nameOf (id)                                                            },
                { "action",            "verify"                                                               },
                { "outcome",           outcome                                                                },
                { "ok",                checked && ! health.isDamaged()                                        },
                { "installed_version", installed.count (id) > 0 ? juce::var (installed.at (id)) : juce::var() },
                { "missing_items",     health.missingItems                                                    },
                { "missing_files",     health.missingFiles                                                    },
                { "changed_files",     health.changedFiles                                                    },
                { "text",              text                                                                   }
            }));
        }

        if (args.json)
            writeOut (jsonDocument (object ({
                { "results", results }
            })));

        // Ctrl+C outranks damage: a cancelled check exits with 130 even if a product was already
        // found damaged.
        return wasInterrupted() ? exitCancelled : anyDamaged ? exitFailed
                                                             : exitDone;
    }

    // One product's way through the command. plan() may finish it at once; otherwise runJobs()
    // marks it started and, when its job ends, finished. finished without started therefore means
    // that no job was needed or possible.
    struct Item
    {
        Product product;
        juce::String action; // install, update, uninstall, repair
        // outcome is the fixed word for scripts and decides the exit code; text is the sentence
        // for people, partly translated.
        juce::String outcome, text;
        bool started = false, finished = false;
    };

    static Item itemFor (const Product& p, const juce::String& action)
    {
        Item item;
        item.product = p;
        item.action = action;
        return item;
    }

    /** A product known only by its record: installed, and gone from the catalogue since. */
    static Product onlyNamed (const juce::String& id)
    {
        // The other fields keep their defaults, so the catalogue version stays empty and list
        // shows "-" for it.
        Product p;
        p.id = id;
        p.name = id;
        return p;
    }

    static bool succeeded (const juce::String& outcome)
    {
        // Having nothing to do counts as success, so "up-to-date", "already-installed" and
        // "not-installed" give ok as true.
        return outcome != "failed" && outcome != "cancelled";
    }

    int jobs()
    {
        if (const auto code = resumeSession())
            return code;

        const auto products = hub.getProducts();
        const auto installed = hub.getInstaller().getInstalledVersions();
        // Removal is treated more loosely below: it accepts products that have left the catalogue,
        // and it works offline.
        const bool removing = args.command == "uninstall";

        const auto find = [&] (const juce::String& id) -> std::optional<Product> {
            for (const auto& p : products)
                if (p.id == id)
                    return p;

            if (removing && installed.count (id) > 0)
                return onlyNamed (id);

            return std::nullopt;
        };

        std::vector<Item> items;

        // Every id is resolved before the first job starts, so a mistyped one ends the command
        // with nothing changed.
        for (const auto& id : args.ids)
        {
            const auto p = find (id);

            if (! p.has_value())
            {
                juce::StringArray known;

                // Suggestions come from the catalogue and the installed products together,
                // whatever the command.
                for (const auto& q : products)
                    known.add (q.id);

                for (const auto& [installedId, version] : installed)
                    known.addIfNotAlreadyThere (installedId);

                const auto near = closestMatch (id, known);
                return fail (exitUsage, "unknown product id " + id.quoted() + (near.isNotEmpty() ? ". Did you mean " + near.quoted() + "?" : juce::String()));
            }

            items.push_back (itemFor (*p, args.command));
        }

        // The parser refuses --all together with ids, so no product can enter the list twice.
        if (args.all)
            for (const auto& p : products)
                if (HubState::installStateFor (p, installed.count (p.id) > 0 ? installed.at (p.id) : juce::String()) == InstallState::updateAvailable)
                    items.push_back (itemFor (p, "update"));

        // This comes before planning, so an offline install exits with 4 even when the product is
        // already up to date.
        if (! removing && hub.isOffline())
            return fail (exitNoConnection, errorMessage ("network"));

        for (auto& item : items)
            plan (item, installed);

        // Only a note: the run goes on with an empty list, still writes its document with --json,
        // and exits with 0.
        if (args.all && items.empty())
            writeErr ("Nothing to update.\n");

        runJobs (items);

        bool anyFailed = false, anyCancelled = false;
        juce::Array<juce::var> results;

        for (const auto& item : items)
        {
            anyFailed = anyFailed || item.outcome == "failed";
            anyCancelled = anyCancelled || item.outcome == "cancelled";
            // Asked again after the jobs, so it is the version present now; after an uninstall
            // that leaves none, the JSON holds null.
            const auto version = hub.getInstalledVersion (item.product.id);
            results.add (object ({
                { "id",                item.product.id                                          },
                { "name",              item.product.name                                        },
                { "action",            item.action                                              },
                { "outcome",           item.outcome                                             },
                { "ok",                succeeded (item.outcome)                                 },
                { "installed_version", version.isNotEmpty() ? juce::var (version) : juce::var() },
                { "text",              item.text                                                }
            }));
        }

        if (args.json)
            writeOut (jsonDocument (object ({
                { "results", results }
            })));

        // Cancelled comes before failed, so a run with both exits with 130.
        return anyCancelled ? exitCancelled : anyFailed ? exitFailed
                                                        : exitDone;
    }

    /** Decides what each product needs; the ones with nothing to do get their outcome now. */
    void plan (Item& item, const std::map<juce::String, juce::String>& installed)
    {
        const auto it = installed.find (item.product.id);
        const auto version = it != installed.end() ? it->second : juce::String();
        // An install of an outdated product is turned into an update at the end of this method.
        // That changes only the wording of the result, as runJobs starts both with the same call.
        const auto state = HubState::installStateFor (item.product, version);

        // Marks the item finished, so runJobs prints its text and starts no job for it.
        const auto settle = [&item] (const char* outcome, const juce::String& text) {
            item.outcome = outcome;
            item.text = text;
            item.finished = true;
        };

        // These two ask only whether a version is installed. A repair thus goes ahead on a product
        // that is already current. With nothing installed, uninstall has reached its goal and
        // counts as success, but repair fails.
        if (item.action == "uninstall" || item.action == "repair")
        {
            if (version.isEmpty())
                settle (item.action == "repair" ? "failed" : "not-installed", TRANS ("Non installé"));
        }
        else if (state == InstallState::unavailable)
            settle ("failed", "Not available for this system.");
        else if (state == InstallState::installed)
            settle (item.action == "update" ? "up-to-date" : "already-installed", "Already installed (v" + version + ").");
        else if (item.action == "update" && state == InstallState::notInstalled)
            settle ("failed", TRANS ("Non installé"));
        else if (state == InstallState::updateAvailable)
            item.action = "update";
    }

    void runJobs (std::vector<Item>& items)
    {
        // Bars are redrawn with cursor movements, so they are left out when standard error goes to
        // a file or pipe; the result lines are written either way.
        const bool terminal = standardErrorIsTerminal();
        // How many bar lines now stand below the last result line, which is how far erase has to
        // go up.
        int drawnLines = 0;
        bool cancelling = false;

        // The Controller's job pool runs three at a time, as the hub does.
        for (auto& item : items)
        {
            if (item.finished)
            {
                writeErr (item.product.name + ": " + item.text + "\n");
                continue;
            }

            // Marked for every job handed over, even one still waiting its turn, so that Ctrl+C
            // reaches the waiting ones too.
            item.started = true;

            if (item.action == "uninstall")
                hub.uninstall (item.product);
            else
                hub.install (item.product);
        }

        const auto erase = [&drawnLines] {
            // Moves the cursor up by the number of drawn lines, back to the first column, and
            // clears from there to the end of the screen.
            if (drawnLines > 0)
                writeErr ("\x1b[" + juce::String (drawnLines) + "A\r\x1b[J");

            // Back to zero, so a second erase in the same tick does not wipe the result lines
            // written in between.
            drawnLines = 0;
        };

        const auto tick = [&] {
            if (wasInterrupted() && ! cancelling)
            {
                // The same cancel as the card's button: the part is removed, nothing half placed.
                cancelling = true;

                for (const auto& item : items)
                    if (item.started)
                        hub.cancelJob (item.product.id);
            }

            juce::StringArray bars;

            for (auto& item : items)
            {
                if (! item.started || item.finished)
                    continue;

                const auto job = hub.getJob (item.product.id);

                if (job.running)
                {
                    if (terminal)
                        bars.add (barLine (item, job));

                    continue;
                }

                // A job that no longer runs is settled from its message: empty means success. The
                // cancel text counts as cancelled only after Ctrl+C was passed on here; otherwise
                // it is a failure like any other message.
                item.finished = true;
                item.text = job.message;
                item.outcome = job.message.isEmpty()                              ? (item.action == "uninstall" ? "uninstalled" : item.action == "update" ? "updated"
                                                                                                                              : item.action == "repair"   ? "repaired"
                                                                                                                                                          : "installed")
                               : (cancelling && job.message == TRANS ("Annulé.")) ? "cancelled"
                                                                                  : "failed";

                if (item.text.isEmpty())
                    item.text = item.action == "uninstall" ? juce::String ("Uninstalled.")
                                                           : (item.action == "update" ? "Updated to " : item.action == "repair" ? "Repaired with "
                                                                                                                                : "Installed ")
                                                                 + hub.getInstalledVersion (item.product.id) + ".";

                // The bars go first, so the result line takes their place and the bars are drawn
                // again beneath it.
                erase();
                writeErr (item.product.name + ": " + (item.outcome == "failed" ? "failed: " : "") + item.text + "\n");
            }

            if (terminal)
            {
                // Needed even after the erase above, since in a tick where no job ended the old
                // bars are still on the screen.
                erase();

                if (! bars.isEmpty())
                    writeErr (bars.joinIntoString ("\n") + "\n");

                drawnLines = bars.size();
            }
        };

        // Looked at every pass, not only at each drawing: a script waits for nothing.
        const auto jobsEnded = [&] {
            // Asks the Controller and not just the finished flag, because that flag is set only in
            // tick and would hold the wait back until the next one.
            return std::all_of (items.begin(), items.end(), [this] (const Item& i) {
                return i.finished || ! hub.getJob (i.product.id).running;
            });
        };

        // Jobs end on their own (every exchange has its time-out) or at Ctrl+C.
        pumpUntil (jobsEnded, -1, tick, false);
        // Settles jobs that ended since the last tick, or before the loop ran one at all, and
        // clears the last bars. Without it their outcomes would stay empty.
        tick();
    }

    static juce::String barLine (Item& item, const Job& job)
    {
        constexpr int width = 24;
        // Kept within 0 and 1, because the repeat counts below would otherwise go negative or past
        // the width. At 0.5 the bar is 12 "#" and 12 "-", followed by " 50%".
        const auto fraction = juce::jlimit (0.0, 1.0, job.progress);
        const auto filled = juce::roundToInt (fraction * width);
        // The name is cut to 20 characters and padded to 21, so the brackets of all bars line up.
        juce::String line = padded (item.product.name.substring (0, 20), 21) + "["
                            + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled) + "] "
                            + juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) + "% " + job.status;

        // Sizes, speed and time left while the archive comes.
        if (job.status == TRANS ("Téléchargement") && job.bytesDone > 0)
            line << "  " << downloadProgressText (downloadFiguresOf (job));

        return line;
    }
};
} // namespace

int runCommand (Controller& controller, const Arguments& arguments)
{
    // The Session lives only for this call, so the references it holds stay valid throughout.
    return Session (controller, arguments).run();
}

} // namespace pellory::cli
