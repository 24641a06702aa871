/*
 * Turns the words of a command line into an Arguments value, or into one sentence saying why they
 * cannot be used. parseArguments first reads the words in a single pass, with options allowed
 * before or after the command, and then checks which options and ids go with the command it found.
 * closestMatch serves its error for a mistyped command and is open to callers with other word
 * lists, such as product ids. The rules are repeated for the reader in usageText, so the two have
 * to change together.
 */
#include "cli/CliArguments.h"
#include <algorithm>
#include <vector>

namespace pellory::cli
{
namespace
{
// Both the test for a known command, which is exact and case-sensitive, and the source of
// suggestions.
const juce::StringArray commands { "sign-in", "sign-out", "whoami", "list", "install", "update", "uninstall", "verify", "repair", "help" };

// Always returns false, so a caller can set the reason and leave in one statement.
bool fail (juce::String& error, const juce::String& text)
{
    error = text;
    return false;
}

// Levenshtein distance: the fewest insertions, deletions and replacements of one letter that turn
// a into b. Only two rows of the table are kept. "instal" to "install" is 1; two swapped letters,
// as in "lsit" for "list", cost 2.
int editDistance (const juce::String& a, const juce::String& b)
{
    const auto n = a.length(), m = b.length();
    std::vector<int> previous ((size_t) m + 1), current ((size_t) m + 1);

    // Row zero: reaching the first j letters of b from nothing takes j insertions.
    for (int j = 0; j <= m; ++j)
        previous[(size_t) j] = j;

    for (int i = 1; i <= n; ++i)
    {
        // Reaching an empty text from the first i letters of a takes i deletions.
        current[0] = i;

        for (int j = 1; j <= m; ++j)
        {
            const int substitution = previous[(size_t) j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            // The cheapest of deleting a letter of a, inserting one of b, or pairing the two,
            // which is free when they are equal.
            current[(size_t) j] = std::min ({ previous[(size_t) j] + 1, current[(size_t) j - 1] + 1, substitution });
        }

        std::swap (previous, current);
    }

    // The swap has put the last finished row into previous; with an empty a the loop never ran and
    // row zero already holds the answer, m.
    return previous[(size_t) m];
}
} // namespace

bool parseArguments (const juce::StringArray& args, Arguments& out, juce::String& error)
{
    // Values from an earlier parse are dropped. After a failure out may be partly filled, so only
    // the error is of use then.
    out = {};

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];

        if (a == "--json")
            out.json = true;
        else if (a == "--all")
            out.all = true;
        else if (a == "--password-stdin")
            out.passwordStdin = true;
        else if (a == "--help" || a == "-h")
            out.command = "help";
        else if (a == "--installed" || a == "--updates" || a == "--available")
        {
            if (out.filter.isNotEmpty())
                return fail (error, "only one of --installed, --updates and --available may be given");

            // The filter is the option without its dashes, "--updates" giving "updates", the very
            // words that list compares with.
            out.filter = a.substring (2);
        }
        else if (a == "--email")
        {
            if (i + 1 >= args.size())
                return fail (error, "--email needs an address");

            // Moves past the value as well, so the loop does not read the address as a command or
            // an id.
            out.email = args[++i];
        }
        else if (a.startsWith ("--email="))
            out.email = a.fromFirstOccurrenceOf ("=", false, false);
        else if (a.startsWith ("-") && a != "-")
            return fail (error, "unknown option " + a.quoted());
        else if (out.command.isEmpty())
        {
            // The first bare word has to be a command; later ones are ids, kept once each in the
            // order given.
            if (! commands.contains (a))
            {
                const auto near = closestMatch (a, commands);
                return fail (error, "unknown command " + a.quoted() + (near.isNotEmpty() ? ". Did you mean " + near.quoted() + "?" : juce::String()));
            }

            out.command = a;
        }
        else if (out.command != "help")
            out.ids.addIfNotAlreadyThere (a);
    }

    const auto& c = out.command;

    if (c.isEmpty())
        return fail (error, "no command given");

    // Help leaves before the checks on combinations, so "install --help" is accepted although it
    // names no product.
    if (c == "help")
        return true;

    // verify may have ids but does not need them, so it is missing from the check for at least one
    // id below.
    const bool takesIds = c == "install" || c == "update" || c == "uninstall" || c == "verify" || c == "repair";

    if (! takesIds && ! out.ids.isEmpty())
        return fail (error, c + " takes no product id");

    if ((c == "install" || c == "uninstall" || c == "repair") && out.ids.isEmpty())
        return fail (error, c + " needs at least one product id");

    // The two sides differ in exactly the refused cases: neither ids nor --all, or both.
    if (c == "update" && out.ids.isEmpty() != out.all)
        return fail (error, "update needs product ids or --all (not both)");

    if (out.all && c != "update")
        return fail (error, "--all goes with update only");

    if (out.filter.isNotEmpty() && c != "list")
        return fail (error, "--" + out.filter + " goes with list only");

    if ((out.passwordStdin || out.email.isNotEmpty()) && c != "sign-in")
        return fail (error, "--email and --password-stdin go with sign-in only");

    if (c == "sign-in" && out.email.trim().isEmpty())
        return fail (error, "sign-in needs --email ADDRESS");

    return true;
}

// Candidates at the same distance are settled by order: only a smaller distance replaces the best,
// so the first one stays.
juce::String closestMatch (const juce::String& text, const juce::StringArray& candidates)
{
    juce::String best;
    // Starts above any limit, so an empty candidate list ends in the empty result.
    int bestDistance = std::numeric_limits<int>::max();
    const auto wanted = text.toLowerCase();

    for (const auto& candidate : candidates)
    {
        const auto d = editDistance (wanted, candidate.toLowerCase());

        if (d < bestDistance)
        {
            bestDistance = d;
            best = candidate;
        }
    }

    // More than about a third of the letters wrong is another word, not a typo.
    const auto limit = std::max (2, wanted.length() / 3);
    // "isntall" has 7 letters, so up to 2 edits are allowed, and "install" at distance 2 is
    // offered. The allowance grows to 3 at 9 letters.
    return bestDistance <= limit ? best : juce::String();
}

juce::String usageText()
{
    // A raw string, printed as it stands, line breaks included. It ends at the first closing
    // parenthesis followed directly by a double quote, so that pair cannot appear in the text.
    return R"(Usage: pellory-cli COMMAND [OPTIONS]

Installs, updates and removes Quorvane products from a script, on the same session,
folders and records as the hub (both may run at once).

Commands:
  sign-in --email ADDRESS [--password-stdin]
                      signs in; the password is read from the terminal without echo, or
                      with --password-stdin as the first line of standard input (exactly as
                      given: only the line end is removed)
  sign-out            forgets the stored session
  whoami              prints the signed-in account
  list [--installed | --updates | --available]
                      id, name, catalogue version, installed version and state of each product
  install ID...       installs products (an outdated one is updated)
  update ID...        updates installed products
  update --all        updates every product with a newer version
  uninstall ID...     removes products
  verify [ID...]      hashes every file of installed products (all without ids) against what
                      was placed; a damaged one counts as failed
  repair ID...        installs the catalogue's current version over installed products

Options:
  --json              one JSON document on standard output (install, update and uninstall:
                      one object per product with its outcome and text)
  -h, --help          this text

Progress and notes go to standard error, never to standard output. Three products are
downloaded at once. Ctrl+C cancels every running job cleanly (no partial download, nothing
half placed) and exits with 130.

Exit codes:
  0    everything done (including "already installed" and "nothing to update")
  1    at least one product failed (the others were still done)
  2    usage error (unknown command or option, unknown product id)
  3    not signed in, or the session expired
  4    no connection to the server
  130  cancelled (Ctrl+C)

Environment:
  QVZ_API             base URL of the web API (default: the production service)
)";
}

} // namespace pellory::cli
