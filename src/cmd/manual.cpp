#include "cmd/manual.h"

#include <ostream>
#include <string>

#include "cli/completion.h"

namespace crv::cmd {
namespace {

// Returns status 0, or an error when the output could not be written. The words go unused because
// the rule set in AttachManualCommand admits none.
Result<int> WriteManual(cli::CommandNode& command, const std::vector<std::string>&) {
  // The node handed in is the hidden command, while the page is about the whole program, so the
  // page is made from the root. Getting there relies on the node having been added to the tree.
  cli::CommandNode& root = command.Root();
  std::ostream& out = command.Out();
  // The flush pushes buffered text out before the stream is tested. Without it a full disk might
  // show up only after the handler had reported success.
  out << cli::ManPage(root, ProgramManual(root)) << std::flush;
  // One test at the end is enough, since a stream that has failed stays failed. It keeps a build
  // that redirects the page from accepting a truncated one with status 0.
  if (!out) return Fail("writing the manual page failed");
  return 0;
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
      "Messages go to standard output, one line each. generate writes the file the service "
      "answers with to standard output exactly as decoded, so redirect it. Requests go over "
      "HTTPS, the server's certificate always verified.",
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
           {"CRV_PUSH_THREADS",
            "1 makes push deflate the files on one thread; otherwise it uses two when the "
            "machine has more than one core. The archive is the same either way."},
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
            "it may leave part of its file behind."},
       }},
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
  };
  return text;
}

// Looks at the first word alone. "__manpage" attaches the command, while "--debug __manpage"
// leaves the tree untouched and ends as an unknown command.
void AttachManualCommand(cli::CommandNode& root, const std::vector<std::string>& words) {
  // The empty test must stay first, because front() on an empty vector is undefined.
  if (words.empty() || words.front() != kManualCommandName) return;
  auto manual = std::make_unique<cli::CommandNode>(
      std::string(kManualCommandName), "Write the manual page in troff to standard output");
  // Hiding matters even in the run that names the command: the page is drawn from the tree that
  // now holds this node, and must not list it. The rule makes "__manpage extra" fail before
  // WriteManual is called.
  manual->SetHidden(true).SetRule(cli::ArgRule::None()).SetHandler(WriteManual);
  // Hands ownership to the root and leaves `manual` null, so the node has to be fully set up
  // before this.
  root.AddChild(std::move(manual));
}

}  // namespace crv::cmd
