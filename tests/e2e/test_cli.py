"""The command-line front end, run as a process: help, usage and version
texts byte for byte, lookup, argument rules, flag parsing and error reports
(standard error, the message again on standard output, exit status)."""
import subprocess
import unittest

from crvtest import WINDOWS, TempHomeCase, crv_command, run_crv, run_started

COMMANDS_LIST = """\
Available Commands:
  authorize   Authorize this machine to use your corvela user on a named server
  check       Validate map integrity
  compile     Compiles the generator
  completion  Generate the autocompletion script for the specified shell
  generate    Generate output for that project using declared language and generator, with optional parameters
  help        Help about any command
  init        Initialize and register a Corvela project
  load        Load map data structure
  push        Push maps to corvela cloud
"""

ROOT_USAGE = f"""\
Usage:
  crv [command]

{COMMANDS_LIST}
Flags:
  -d, --debug     output extra debugging
  -h, --help      help for crv
  -v, --version   version for crv

Use "crv [command] --help" for more information about a command.
"""

# The help command's lookup adds no automatic flags to the root.
ROOT_USAGE_DEBUG_ONLY = f"""\
Usage:
  crv [command]

{COMMANDS_LIST}
Flags:
  -d, --debug   output extra debugging

Use "crv [command] --help" for more information about a command.
"""

ROOT_HELP = "Corvela CLI\n\n" + ROOT_USAGE

GLOBAL_FLAGS = """
Global Flags:
  -d, --debug   output extra debugging
"""

# name -> (use pattern, alias, summary)
SUBCOMMANDS = {
    "check": ("check <project>", "k", "Validate map integrity"),
    "load": ("load <project>", "l", "Load map data structure"),
    "compile": ("compile <project> <language> <generator>", "c", "Compiles the generator"),
    "generate": ("generate <project> <language> <generator> [generatorParameters...]", "g",
                 "Generate output for that project using declared language and generator, "
                 "with optional parameters"),
    "authorize": ("authorize <email> <machine> <server>", "a",
                  "Authorize this machine to use your corvela user on a named server"),
    "init": ("init <project> <mainMindMap>", "i", "Initialize and register a Corvela project"),
    "push": ("push <project>", "p", "Push maps to corvela cloud"),
}


def sub_usage(name):
    use, alias, _ = SUBCOMMANDS[name]
    pad = " " * 3
    return (f"Usage:\n  crv {use} [flags]\n\nAliases:\n  {name}, {alias}\n\n"
            f"Flags:\n  -h, --help{pad}help for {name}\n{GLOBAL_FLAGS}")


def sub_help(name):
    return SUBCOMMANDS[name][2] + "\n\n" + sub_usage(name)


PUSH_HELP = """\
Push maps to corvela cloud

Usage:
  crv push <project> [flags]

Aliases:
  push, p

Flags:
  -h, --help   help for push

Global Flags:
  -d, --debug   output extra debugging
"""

PUSH_USAGE = PUSH_HELP.split("\n\n", 1)[1]

HELP_HELP = """\
Help provides help for any command in the application.
Simply type crv help [path to command] for full details.

Usage:
  crv help [command] [flags]

Flags:
  -h, --help   help for help

Global Flags:
  -d, --debug   output extra debugging
"""

COMPLETION_HELP = """\
Generate the autocompletion script for crv for the specified shell.
See each sub-command's help for details on how to use the generated script.

Usage:
  crv completion [command]

Available Commands:
  bash        Generate the autocompletion script for bash
  fish        Generate the autocompletion script for fish
  powershell  Generate the autocompletion script for powershell
  zsh         Generate the autocompletion script for zsh

Flags:
  -h, --help   help for completion

Global Flags:
  -d, --debug   output extra debugging

Use "crv completion [command] --help" for more information about a command.
"""

SHELL_DESCRIPTIONS = {
    "bash": """\
Generate the autocompletion script for the bash shell.

This script depends on the 'bash-completion' package.
If it is not installed already, you can install it via your OS's package manager.

To load completions in your current shell session:

\tsource <(crv completion bash)

To load completions for every new session, execute once:

#### Linux:

\tcrv completion bash > /etc/bash_completion.d/crv

#### macOS:

\tcrv completion bash > $(brew --prefix)/etc/bash_completion.d/crv

You will need to start a new shell for this setup to take effect.
""",
    "zsh": """\
Generate the autocompletion script for the zsh shell.

If shell completion is not already enabled in your environment you will need
to enable it.  You can execute the following once:

\techo "autoload -U compinit; compinit" >> ~/.zshrc

To load completions in your current shell session:

\tsource <(crv completion zsh)

To load completions for every new session, execute once:

#### Linux:

\tcrv completion zsh > "${fpath[1]}/_crv"

#### macOS:

\tcrv completion zsh > $(brew --prefix)/share/zsh/site-functions/_crv

You will need to start a new shell for this setup to take effect.
""",
    "fish": """\
Generate the autocompletion script for the fish shell.

To load completions in your current shell session:

\tcrv completion fish | source

To load completions for every new session, execute once:

\tcrv completion fish > ~/.config/fish/completions/crv.fish

You will need to start a new shell for this setup to take effect.
""",
    "powershell": """\
Generate the autocompletion script for powershell.

To load completions in your current shell session:

\tcrv completion powershell | Out-String | Invoke-Expression

To load completions for every new session, add the output of the above command
to your powershell profile.
""",
}


def shell_usage(shell):
    flags_mark = "" if shell == "bash" else " [flags]"
    width = len("      --no-descriptions") + 1
    help_left = "  -h, --help"
    return (f"Usage:\n  crv completion {shell}{flags_mark}\n\n"
            f"Flags:\n{help_left}{' ' * (width - len(help_left) + 2)}help for {shell}\n"
            f"      --no-descriptions   disable completion descriptions\n{GLOBAL_FLAGS}")


def shell_help(shell):
    # The description ends with a line end, which the help text trims.
    return SHELL_DESCRIPTIONS[shell].rstrip() + "\n\n" + shell_usage(shell)


def run_failure(message, usage):
    """stderr, stdout of a failed run of a found command."""
    return f"Error: {message}\n{usage}\n", f"{message}\n"


def lookup_failure(message):
    """stderr, stdout of a word at the root that names no command."""
    return f"Error: {message}\nRun 'crv --help' for usage.\n", f"{message}\n"


SWITCH_REFUSAL = 'invalid argument "{value}" for "{name}" flag: ParseSwitch: parsing "{value}": invalid syntax'


class CliCase(TempHomeCase):
    """Runs crv in a fresh home so that handlers never touch a real one."""

    def crv(self, *args):
        return run_crv(*args, env=self.env(), cwd=self.work)

    def check_table(self, cases):
        for name, args, status, out, err in cases:
            with self.subTest(name, args=args):
                run = self.crv(*args)
                self.assertEqual(run.err, err)
                self.assertEqual(run.out, out)
                self.assertEqual(run.status, status)

    def assert_handler_ran(self, *args):
        """The front end accepted the words and handed them to a handler. In
        an empty home the project commands find nothing to work on, say so
        and end with 1."""
        run = self.crv(*args)
        self.assertNotIn("Error:", run.err)
        self.assertNotIn("Usage:", run.err + run.out)
        if run.status != 0:
            self.assertEqual(run.status, 1, run.err)
            self.assertRegex(run.out + run.err, r"not initialized!\n|Have you run 'corvela "
                                                r"authorize' yet\?\n")
        return run


class HelpTexts(CliCase):
    def test_whole_texts(self):
        self.check_table([
            ("no words", [], 0, ROOT_HELP, ""),
            ("debug alone", ["-d"], 0, ROOT_HELP, ""),
            ("long debug alone", ["--debug"], 0, ROOT_HELP, ""),
            ("help flag", ["--help"], 0, ROOT_HELP, ""),
            ("short help flag", ["-h"], 0, ROOT_HELP, ""),
            ("help command", ["help"], 0, ROOT_HELP, ""),
            ("empty word", [""], 0, ROOT_HELP, ""),
            ("help beats version", ["--version", "--help"], 0, ROOT_HELP, ""),
            ("help beats version grouped", ["-vh"], 0, ROOT_HELP, ""),
            ("push help flag", ["push", "--help"], 0, PUSH_HELP, ""),
            ("alias help flag", ["p", "-h"], 0, PUSH_HELP, ""),
            ("help push", ["help", "push"], 0, PUSH_HELP, ""),
            ("help alias", ["help", "p"], 0, PUSH_HELP, ""),
            ("help push ignores rest", ["help", "push", "nosuch", "x"], 0, PUSH_HELP, ""),
            ("help flag skips arg rule", ["push", "-h", "a", "b"], 0, PUSH_HELP, ""),
            ("help of help", ["help", "help"], 0, HELP_HELP, ""),
            ("help flag of help", ["help", "--help"], 0, HELP_HELP, ""),
            ("unknown topic", ["help", "nosuch"], 0, "",
             "Unknown help topic [`nosuch`]\n" + ROOT_USAGE_DEBUG_ONLY),
            ("several topics", ["help", "x", "y"], 0, "",
             "Unknown help topic [`x` `y`]\n" + ROOT_USAGE_DEBUG_ONLY),
            # a is the alias of authorize, so it names a command.
            ("alias as topic", ["help", "a", "b"], 0, sub_help("authorize"), ""),
            ("topic needing quotes", ["help", "a`b", "tab\tok", "nl\n"], 0, "",
             'Unknown help topic ["a`b" `tab\tok` "nl\\n"]\n' + ROOT_USAGE_DEBUG_ONLY),
            ("request command is no topic", ["help", "__complete"], 0, "",
             "Unknown help topic [`__complete`]\n" + ROOT_USAGE_DEBUG_ONLY),
            ("version", ["--version"], 0, "crv version 1.0.9\n", ""),
            ("short version", ["-v"], 0, "crv version 1.0.9\n", ""),
            ("version with debug", ["-dv"], 0, "crv version 1.0.9\n", ""),
            ("version swallows push", ["--version", "push"], 0, "crv version 1.0.9\n", ""),
            ("completion help", ["completion", "--help"], 0, COMPLETION_HELP, ""),
            ("help completion", ["help", "completion"], 0, COMPLETION_HELP, ""),
            ("completion alone", ["completion"], 0, COMPLETION_HELP, ""),
        ])

    def test_derived_help_of_every_command(self):
        for name, (_, alias, _) in SUBCOMMANDS.items():
            for args in ([name, "--help"], [alias, "-h"], ["help", alias], ["-d", "help", name]):
                with self.subTest(args=args):
                    run = self.crv(*args)
                    self.assertEqual((run.out, run.err, run.status), (sub_help(name), "", 0))

    def test_derived_help_of_completion_children(self):
        for shell in SHELL_DESCRIPTIONS:
            for args in (["completion", shell, "--help"], ["help", "completion", shell]):
                with self.subTest(args=args):
                    run = self.crv(*args)
                    self.assertEqual((run.out, run.err, run.status), (shell_help(shell), "", 0))

    def test_summary_column_is_aligned(self):
        lines = self.crv().out.split("Available Commands:\n")[1].split("\n\n")[0].splitlines()
        self.assertEqual(len(lines), 9)
        for line in lines:
            self.assertEqual(line[:2], "  ")
            self.assertNotEqual(line[14], " ", line)
            self.assertEqual(line[13], " ", line)

    def test_failed_version_write_is_a_run_error(self):
        with open("/dev/full", "w") as full:
            proc = run_started(crv_command("--version"), stdout=full, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, env=self.env())
        message = "write /dev/stdout: no space left on device"
        self.assertEqual(proc.stderr.decode(),
                         f"{message}\nError: {message}\n{ROOT_USAGE}\n")
        self.assertEqual(proc.returncode, 1)


class Lookup(CliCase):
    def test_unknown_words_at_the_root(self):
        suggest_push = "\n\nDid you mean this?\n\tpush\n"
        cases = [
            ("upper case", ["PUSH"], 'unknown command "PUSH" for "crv"' + suggest_push),
            ("near miss", ["pus"], 'unknown command "pus" for "crv"' + suggest_push),
            ("prefix", ["pu", "x"], 'unknown command "pu" for "crv"' + suggest_push),
            ("help never suggested", ["hel"], 'unknown command "hel" for "crv"'),
            ("two suggestions", ["co"], 'unknown command "co" for "crv"'
             "\n\nDid you mean this?\n\tcompile\n\tcompletion\n"),
            ("help swallows push", ["-h", "push", "x"], 'unknown command "x" for "crv"'),
            ("quoted", ["a\"b"], 'unknown command "a\\"b" for "crv"'),
            ("after debug", ["--debug", "nosuch"], 'unknown command "nosuch" for "crv"'),
            ("request command with nothing", ["__completeNoDes"],
             'unknown command "__completeNoDes" for "crv"'),
        ]
        self.check_table([(n, a, 1, *reversed(lookup_failure(m))) for n, a, m in cases])

    def test_co_exact_streams(self):
        run = self.crv("co")
        self.assertEqual(run.err, 'Error: unknown command "co" for "crv"\n\nDid you mean this?\n'
                                  "\tcompile\n\tcompletion\n\nRun 'crv --help' for usage.\n")
        self.assertEqual(run.out, 'unknown command "co" for "crv"\n\nDid you mean this?\n'
                                  "\tcompile\n\tcompletion\n\n")
        self.assertEqual(run.status, 1)

    def test_handlers_run(self):
        for args in (["push", "shop"], ["p", "shop"], ["-d", "push", "shop"],
                     ["push", "--debug", "shop"], ["push", "shop", "-d"], ["push", "--", "-x"],
                     ["push", ""], ["push", "--debug", "false"], ["push", "-d=t", "shop"],
                     ["generate", "a", "b", "c"], ["generate", "a", "b", "c", "n=x"],
                     ["compile", "a", "b", "c"], ["check", "a"], ["load", "a"],
                     ["init", "a", "b"], ["completion", "bash"], ["completion", "zsh", "-d"],
                     ["completion", "fish", "--no-descriptions"],
                     ["__complete", "push", "--nosuch"]):
            with self.subTest(args=args):
                self.assert_handler_ran(*args)

    def test_alias_runs_like_the_name(self):
        by_name, by_alias = self.crv("push", "shop"), self.crv("p", "shop")
        self.assertEqual((by_alias.out, by_alias.err, by_alias.status),
                         (by_name.out, by_name.err, by_name.status))

    def test_double_dash_before_name_hides_it(self):
        self.check_table([("dash dash push", ["--", "push", "x"], 0, ROOT_HELP, ""),
                          ("help swallows push", ["-h", "push"], 0, ROOT_HELP, "")])


class ArgumentRules(CliCase):
    def test_violations_report_usage(self):
        def case(name, args, message, usage):
            err, out = run_failure(message, usage)
            return (name, args, 1, out, err)

        self.check_table([
            case("push none", ["push"], "accepts 1 arg(s), received 0", PUSH_USAGE),
            case("push two", ["push", "a", "b"], "accepts 1 arg(s), received 2", PUSH_USAGE),
            case("alias two", ["p", "a", "b"], "accepts 1 arg(s), received 2", PUSH_USAGE),
            case("generate two", ["generate", "a", "b"],
                 "requires at least 3 arg(s), only received 2", sub_usage("generate")),
            case("compile four", ["c", "a", "b", "c", "d"], "accepts 3 arg(s), received 4",
                 sub_usage("compile")),
            case("authorize none", ["authorize"], "accepts 3 arg(s), received 0",
                 sub_usage("authorize")),
            case("init one", ["init", "x"], "accepts 2 arg(s), received 1", sub_usage("init")),
            case("check none", ["k"], "accepts 1 arg(s), received 0", sub_usage("check")),
            case("load two", ["l", "a", "b"], "accepts 1 arg(s), received 2", sub_usage("load")),
            case("switch leaves false positional", ["push", "x", "--debug", "false"],
                 "accepts 1 arg(s), received 2", PUSH_USAGE),
            case("dash dash keeps -d", ["push", "x", "--", "-d"],
                 "accepts 1 arg(s), received 2", PUSH_USAGE),
            case("dash positional", ["push", "-", "x"], "accepts 1 arg(s), received 2",
                 PUSH_USAGE),
            case("shell child word", ["completion", "bash", "x"],
                 'unknown command "x" for "crv completion bash"', shell_usage("bash")),
            case("zsh child word", ["completion", "zsh", "-d", "nosuch"],
                 'unknown command "nosuch" for "crv completion zsh"', shell_usage("zsh")),
            case("empty request", ["__complete"], "requires at least 1 arg(s), only received 0",
                 "Usage:\n  crv __complete [command-line]\n\nAliases:\n"
                 "  __complete, __completeNoDesc\n\n"
                 "Flags:\n  -h, --help   help for __complete\n" + GLOBAL_FLAGS),
        ])

    def test_completion_with_unknown_word_shows_help(self):
        self.check_table([("nosuch", ["completion", "nosuch"], 0, COMPLETION_HELP, "")])


class FlagErrors(CliCase):
    def test_flag_errors(self):
        debug = "-d, --debug"
        cases = [
            ("yes refused", ["push", "x", "--debug=yes"],
             SWITCH_REFUSAL.format(value="yes", name=debug), PUSH_USAGE),
            ("empty refused", ["push", "x", "--debug="],
             SWITCH_REFUSAL.format(value="", name=debug), PUSH_USAGE),
            ("short refused", ["push", "-d=maybe", "x"],
             SWITCH_REFUSAL.format(value="maybe", name=debug), PUSH_USAGE),
            ("one-dash long", ["push", "x", "-debug"],
             "unknown shorthand flag: 'e' in -ebug", PUSH_USAGE),
            ("group takes no value", ["push", "x", "-dfalse"],
             "unknown shorthand flag: 'f' in -false", PUSH_USAGE),
            ("short equals alone", ["push", "x", "-d="],
             "unknown shorthand flag: '=' in -=", PUSH_USAGE),
            ("case matters", ["push", "x", "--Debug"], "unknown flag: --Debug", PUSH_USAGE),
            ("short as long", ["push", "x", "--d"], "unknown flag: --d", PUSH_USAGE),
            ("unknown with value", ["push", "x", "--foo=bar"], "unknown flag: --foo",
             PUSH_USAGE),
            ("bad syntax", ["push", "x", "---debug"], "bad flag syntax: ---debug", PUSH_USAGE),
            ("bad syntax equals", ["push", "x", "--=x"], "bad flag syntax: --=x", PUSH_USAGE),
            ("bad syntax bare equals", ["push", "x", "--="], "bad flag syntax: --=", PUSH_USAGE),
            ("version on push", ["push", "x", "--version"], "unknown flag: --version",
             PUSH_USAGE),
            ("short version on push", ["push", "x", "-v"],
             "unknown shorthand flag: 'v' in -v", PUSH_USAGE),
            ("version on help", ["help", "-v"], "unknown shorthand flag: 'v' in -v",
             HELP_HELP.split("\n\n", 1)[1]),
            ("non-ascii letter", ["push", "x", "-\u00e9"],
             "unknown shorthand flag: '\\xc3' in -\u00e9", PUSH_USAGE),
            ("no-descriptions refused", ["completion", "bash", "--no-descriptions=maybe"],
             SWITCH_REFUSAL.format(value="maybe", name="--no-descriptions"),
             shell_usage("bash")),
            ("root flag error", ["--debug=yes"], SWITCH_REFUSAL.format(value="yes", name=debug),
             ROOT_USAGE),
            ("root unknown flag", ["--nosuch"], "unknown flag: --nosuch", ROOT_USAGE),
        ]
        self.check_table([(n, a, 1, *reversed(run_failure(m, u))) for n, a, m, u in cases])

    def test_switch_spellings_accepted(self):
        for word in ("--debug", "--debug=true", "--debug=1", "-d", "-d=t", "-d=True",
                     "--debug=false", "-d=0", "--debug=FALSE", "-dd"):
            with self.subTest(word=word):
                self.assert_handler_ran("push", "x", word)

    def test_grouped_help(self):
        self.check_table([("dh", ["push", "-dh"], 0, PUSH_HELP, ""),
                          ("hd", ["push", "-hd"], 0, PUSH_HELP, "")])


@unittest.skipIf(WINDOWS, "the Linux loader's report")
class LoadedLibraries(CliCase):
    """What runs on every completion key press loads no library beyond the C
    library: libcurl and zlib wait for the commands that use them."""

    def test_commands_without_a_request_load_neither_libcurl_nor_zlib(self):
        for args in (["__complete", ""], ["__complete", "p"], ["--help"], ["help", "push"]):
            with self.subTest(args=args):
                run = run_crv(*args, env=self.env(LD_DEBUG="libs"), cwd=self.work)
                self.assertEqual(run.status, 0, run.err)
                loaded = [line.split("calling init:")[1].strip()
                          for line in run.err.splitlines() if "calling init:" in line]
                self.assertIn("libc.so", " ".join(loaded))  # the report is there
                self.assertEqual([name for name in loaded if "libz." in name or "libcurl" in name],
                                 [])


if __name__ == "__main__":
    unittest.main()
