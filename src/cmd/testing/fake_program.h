// The program's own command tree over a fake machine, file system and
// network: a test runs whole command lines against it as a user would type
// them, and sees the output, the exit status, the requests sent and the
// files left behind.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/execute.h"
#include "cmd/context.h"
#include "cmd/manual.h"
#include "cmd/root.h"
#include "net/testing/fake_sender.h"
#include "platform/testing/fake_system.h"
#include "platform/testing/memory_file_system.h"

namespace crv::cmd {

struct FakeProgram {
  FakeProgram() = default;
  FakeProgram(const FakeProgram&) = delete;
  FakeProgram& operator=(const FakeProgram&) = delete;

  platform::FakeSystem system;
  platform::MemoryFileSystem files;
  net::FakeSender network;
  Environment env{system, files, network.AsSender()};

  // Of the last run: the tree it ran on, its standard output and error.
  std::unique_ptr<cli::CommandNode> root;
  std::string out, err;

  // Runs the words after the program name on a tree built afresh, as the
  // program's start does, and returns the exit status.
  int Run(const std::vector<std::string>& words) {
    root = BuildRootCommand(env);
    std::ostringstream out_stream, err_stream;
    root->SetStreams(&out_stream, &err_stream);
    AttachManualCommand(*root, words);
    const int status = cli::Execute(*root, words);
    out = out_stream.str();
    err = err_stream.str();
    return status;
  }

  // The stored files of the fake home folder.
  config::Store Store() const { return env.Store(); }
};

}  // namespace crv::cmd
