#include "cmd/manual.h"

#include <ostream>
#include <string>

#include "base/text.h"
#include "cli/completion.h"

namespace crv::cmd {
namespace {

Result<int> WriteManual(cli::CommandNode& command, const std::vector<std::string>&) {
  cli::CommandNode& root = command.Root();
  std::ostream& out = command.Out();
  out << cli::ManPage(root, ProgramManual(root)) << std::flush;
  if (!out) return Fail("writing the manual page failed");
  return 0;
}

// "USING CRV IN CI AND SCRIPTS", with the program's name.
std::string CiSectionTitle(const std::string& name) {
  std::string title = "USING " + name + " IN CI AND SCRIPTS";
  for (char& c : title) c = base::AsciiUpper(c);
  return title;
}

}  // namespace

cli::ManPageText ProgramManual(const cli::CommandNode& root) {
  const std::string name(root.Name());
  const std::string descriptions = cli::DescriptionsVariable(name);
  cli::ManPageText text;
  text.description = {
      name +
          " is the command-line client of the Corvela service. You keep mind maps in a "
          "folder; with " +
          name +
          " you authorize this machine for your Corvela account, declare a project, push the "
          "map folder to the generator service, and ask the service to check, load, compile "
          "and generate code from the pushed map.",
      "A user works in this order: authorize signs in, stores the account's user id and the "
      "server name, and registers the machine; init, run inside the map folder, declares a "
      "project with its main mind map; push packs every file under the map folder into a zip "
      "archive and uploads it; check, load, compile and generate then work on the pushed map.",
      "Messages go to standard output, one line each; generate writes the file the service "
      "answers with there too, exactly as decoded, so redirect it: on a terminal a file that is "
      "not text (a NUL byte or invalid UTF-8 in its first 4 KiB) is not written, and generate "
      "ends with 1 and says how to redirect it. Standard error carries "
      "command-line errors (repeated on standard output), the messages of a failed generate "
      "(standard output then gets nothing), push's warnings and its status line, and the "
      "request trace of CRV_DEBUG. Requests go over HTTPS, the server's certificate always "
      "verified.",
      "The messages suggest commands as corvela (\"corvela push shop\"): the package "
      "installs corvela as another name for " +
          name + ", and the Windows zip a corvela.cmd beside " + name +
          ".exe, so that those commands run as written.",
  };
  text.sections = {
      {"ENVIRONMENT",
       {"A variable that is set but empty counts as unset."},
       {
           {"HOME",
            "The home folder, which holds the folder .corvela; when it is unset or empty, the "
            "home folder that the password database gives the user."},
           {"CRV_GENERATOR_HOST",
            "Replaces the generator host fixed at build time: host or host:port, where "
            "{server} stands for the project's server word."},
           {"CRV_IDENTITY_URL",
            "Replaces the identity service's base address (scheme and host) fixed at build "
            "time."},
           {"CRV_IDENTITY_API_KEY", "Replaces the identity service's web API key."},
           {"CRV_REGISTRY_URL",
            "Replaces the machine registry's base address (scheme and host) fixed at build "
            "time."},
           {"FIREBASE_AUTH_EMULATOR_HOST",
            "host:port of a local emulator of the identity service: sign-in goes there over "
            "plain HTTP. Credentials then travel unencrypted; use it only on a machine you "
            "trust."},
           {"FIREBASE_DATABASE_EMULATOR_HOST",
            "host:port of a local emulator of the machine registry: the registry write goes "
            "there over plain HTTP, unencrypted too."},
           {"HTTPS_PROXY, https_proxy", "The proxy for HTTPS addresses."},
           {"HTTP_PROXY, http_proxy", "The proxy for plain-HTTP addresses (the emulators)."},
           {"NO_PROXY, no_proxy",
            "Hosts reached without the proxy, separated by commas; a name also covers its "
            "subdomains, and * covers every host."},
           {"SSL_CERT_FILE",
            "A PEM bundle of certificate authorities that replaces the system's trust store, "
            "for example behind a proxy that re-signs traffic."},
           {"SSL_CERT_DIR",
            "A hashed folder of certificate authorities that replaces the system's trust "
            "store."},
           {descriptions,
            "false, False, FALSE, f, F or 0 leaves the descriptions out of the candidates that "
            "a loaded completion script offers."},
           {std::string(cli::kSharedDescriptionsVariable),
            "Read instead of " + descriptions +
                " when that is empty or unset: the same switch for every program that honours "
                "it."},
           {"BASH_COMP_DEBUG_FILE",
            "A file to which a failed completion request appends its error line."},
           {"TERM",
            "dumb turns off the status line that a long push draws on standard error when "
            "that is a terminal."},
           {"CRV_DEBUG",
            "http writes a trace of every request to standard error, for a bug report: a line "
            "when the request starts (method, address without its query, the proxy it goes "
            "through) and one when it ends (the answer's status or why none came, bytes sent "
            "and received, milliseconds, and the first 200 bytes of an answer that is no "
            "success). Queries, headers, request bodies, a proxy's credentials and an answer "
            "that names a credential are left out. Several words may be given, separated by "
            "commas. It is not the --debug flag, which lists the files push packs."},
           {"CRV_PUSH_THREADS",
            "The number of threads on which push deflates the files, from 1 (the files one "
            "after the other) to 64; unset, or anything else, gives one per core, at most 16. "
            "The archive is the same whatever the number."},
       }},
      {"FILES",
       {},
       {
           {"~/.corvela/authorization.js",
            "The authorized account's user id and server, written by authorize."},
           {"~/.corvela/<project>/config.js",
            "One project: its name, main mind map, map folder, user and server, and after a "
            "push the service's answer. A project name with / makes nested folders."},
           {"~/.corvela/<project>/config.js.lock",
            "Locked while the project is saved, so that init and push never interleave their "
            "writes."},
       }},
      {"EXIT STATUS",
       {},
       {
           {"0", "The command did what it was asked."},
           {"1",
            "It did not: an unknown command, a flag error or a wrong number of arguments, or a "
            "command that failed and said why. A failed generate writes its messages to "
            "standard error and nothing to standard output."},
           {"128 + n",
            "Ended by signal n, as a shell shows it: 130 for Ctrl-C (SIGINT), 143 for kill "
            "(SIGTERM), 129 when the terminal closes (SIGHUP). A generate into a file first "
            "cuts the file back to what it held. SIGKILL cannot be caught: a generate killed by "
            "it may leave part of its file behind. At the password prompt of authorize, Ctrl-C "
            "ends the prompt instead, with 1."},
       }},
      {CiSectionTitle(name),
       {
           "authorize reads the password from a terminal only, never from a pipe or a "
           "variable, so a job cannot run it. Authorize once on a workstation instead and give "
           "the job the file it wrote, ~/.corvela/authorization.js. It holds no password and "
           "no token: the e-mail address, the machine and server names, the account's user id "
           "and the time it was written. Whoever has it can push to that account all the "
           "same, so keep it with the job's protected files.",
           "The job puts the file at .corvela/authorization.js in its home folder: HOME "
           "(USERPROFILE on Windows), or the password database's home when HOME is unset. A "
           "job may set HOME to a folder of its own to keep " +
               name +
               "'s records in its workspace. Then init runs in the map folder, and push, check, "
               "load, compile and generate follow.",
           "Every command ends with 0 when it did its job and 1 when it did not, so a script "
           "with set -e stops at the first failure. Standard output has the messages and "
           "generate's file; standard error what the DESCRIPTION lists. The status line of a "
           "push is drawn only when standard error is a terminal, so a job's log gets none.",
           "Behind a proxy, set HTTPS_PROXY, and NO_PROXY for the hosts reached without it; "
           "a proxy that re-signs traffic needs its certificate authority in SSL_CERT_FILE or "
           "SSL_CERT_DIR.",
           "Shell completion needs bash-completion loaded. Debian loads it in login shells; "
           "a plain bash -i (root's shell in a container, for one) has it only when ~/.bashrc or "
           "/etc/bash.bashrc "
           "sources /usr/share/bash-completion/bash_completion.",
       },
       {}},
      {"EXAMPLES",
       {},
       {
           {name + " authorize me@example.com laptop eu",
            "Asks for the account's password, signs in and registers this machine under the "
            "name laptop for the server eu."},
           {"cd ~/maps/shop && " + name + " init shop shop.mm",
            "Declares the project shop: the maps in ~/maps/shop, the main mind map shop.mm."},
           {name + " push shop", "Uploads the project's map folder."},
           {name + " check shop", "Asks the service to validate the pushed map."},
           {name + " generate shop java spring > out.zip",
            "Generates code with the language java and the generator spring and saves the "
            "service's file."},
           {"source <(" + name + " completion bash)",
            "Loads completion into the current bash session; the installed scripts make that "
            "unnecessary in bash, zsh and fish."},
       }},
      {"REPORTING BUGS",
       {"Write to the Corvela support team (support@corvela.example) with the command line, "
        "what " +
        name +
        " --version prints, and the request trace: run the command again with "
        "CRV_DEBUG=http set and add what it wrote to standard error. The trace shows the "
        "addresses, which hold the account's user id and the project's map; look it over "
        "before sending."},
       {}},
      {"SEE ALSO",
       {"bash(1), zsh(1), fish(1) for completion; " + name + " help <command> for one command; " +
        name + " completion <shell> --help for loading completion; the README in /usr/share/doc/" +
        name + "."},
       {}},
  };
  return text;
}

void AttachManualCommand(cli::CommandNode& root, const std::vector<std::string>& words) {
  if (words.empty() || words.front() != kManualCommandName) return;
  auto manual = std::make_unique<cli::CommandNode>(
      std::string(kManualCommandName), "Write the manual page in troff to standard output");
  manual->SetHidden(true).SetRule(cli::ArgRule::None()).SetHandler(WriteManual);
  root.AddChild(std::move(manual));
}

}  // namespace crv::cmd
