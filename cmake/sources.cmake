# Every source file of the program and its unit tests, by platform. A new
# file is added here by hand: the build takes what this list names and
# nothing else. Paths are relative to the project folder.

# The library: every platform.
set(CRV_CORE_SOURCES
    src/base/text.cpp
    src/base/utf8.cpp
    src/cli/command.cpp
    src/cli/completion.cpp
    src/cli/completion_request.cpp
    src/cli/completion_script.cpp
    src/cli/execute.cpp
    src/cli/flags.cpp
    src/cli/help.cpp
    src/cli/lookup.cpp
    src/cli/man_page.cpp
    src/cli/quote.cpp
    src/cli/troff.cpp
    src/cmd/api_commands.cpp
    src/cmd/authorize.cpp
    src/cmd/init.cpp
    src/cmd/manual.cpp
    src/cmd/push.cpp
    src/cmd/push_progress.cpp
    src/cmd/root.cpp
    src/cmd/status_line.cpp
    src/codec/base64.cpp
    src/codec/deflate_stream.cpp
    src/codec/gzip_reader.cpp
    src/codec/json_reader.cpp
    src/codec/json_writer.cpp
    src/codec/zip_writer.cpp
    src/config/project_name.cpp
    src/config/records.cpp
    src/config/settings.cpp
    src/config/store.cpp
    src/firebase/endpoints.cpp
    src/firebase/registry.cpp
    src/firebase/sender.cpp
    src/firebase/sign_in.cpp
    src/generator/answer_reader.cpp
    src/generator/answer_scanner.cpp
    src/generator/answer_string.cpp
    src/generator/client.cpp
    src/generator/endpoints.cpp
    src/generator/generated_output.cpp
    src/generator/payload.cpp
    src/generator/push_body.cpp
    src/net/http_status.cpp
    src/net/proxy.cpp
    src/net/redirect.cpp
    src/net/request_front.cpp
    src/net/request_url.cpp
    src/net/request_words.cpp
    src/net/time_limits.cpp
    src/pack/map_packer.cpp
    src/pack/map_walk.cpp
    src/platform/file_system.cpp
    src/platform/input_file.cpp
    src/platform/path.cpp
    src/platform/system.cpp
    src/platform/temp_name.cpp
    src/prompt/key_reader.cpp
    src/prompt/masked_line.cpp
    src/prompt/password_prompt.cpp
    src/sysinfo/processor_info.cpp)

# The request time limits: built into each executable, not the library, so
# that the test-only twin of the program can have them shortened (see
# net/time_limits.h).
set(CRV_TIME_LIMITS_SOURCE src/net/build_time_limits.cpp)

# The library: Linux and other POSIX systems.
set(CRV_CORE_POSIX_SOURCES
    src/codec/posix/zlib_library.cpp
    src/net/posix/curl_library.cpp
    src/net/posix/http_client.cpp
    src/platform/posix/cpuid.cpp
    src/platform/posix/cpuinfo.cpp
    src/platform/posix/cpuinfo_arm.cpp
    src/platform/posix/env.cpp
    src/platform/posix/file_info.cpp
    src/platform/posix/fs.cpp
    src/platform/posix/guard.cpp
    src/platform/posix/output_file.cpp
    src/platform/posix/path_separator.cpp
    src/platform/posix/process.cpp
    src/platform/posix/processor_query.cpp
    src/platform/posix/shared_library.cpp
    src/platform/posix/status_console.cpp
    src/platform/posix/terminal.cpp)

# The library: Windows.
set(CRV_CORE_WINDOWS_SOURCES
    src/codec/windows/zlib_library.cpp
    src/net/windows/http_client.cpp
    src/platform/windows/console_keys.cpp
    src/platform/windows/console_renderer.cpp
    src/platform/windows/env.cpp
    src/platform/windows/file_info.cpp
    src/platform/windows/fs.cpp
    src/platform/windows/guard.cpp
    src/platform/windows/output_file.cpp
    src/platform/windows/path_separator.cpp
    src/platform/windows/process.cpp
    src/platform/windows/processor_query.cpp
    src/platform/windows/shared_library.cpp
    src/platform/windows/status_console.cpp
    src/platform/windows/terminal.cpp
    src/platform/windows/wide.cpp
    src/platform/windows/wmi_value.cpp)

# Unit tests: every platform.
set(CRV_TEST_SOURCES
    src/base/text_test.cpp
    src/base/utf8_test.cpp
    src/cli/completion_request_test.cpp
    src/cli/flags_test.cpp
    src/cli/lookup_test.cpp
    src/cli/man_page_test.cpp
    src/cli/quote_test.cpp
    src/cli/troff_test.cpp
    src/cmd/api_commands_test.cpp
    src/cmd/authorize_test.cpp
    src/cmd/init_test.cpp
    src/cmd/manual_test.cpp
    src/cmd/push_progress_test.cpp
    src/cmd/push_test.cpp
    src/cmd/root_test.cpp
    src/cmd/status_line_test.cpp
    src/codec/base64_test.cpp
    src/codec/gzip_reader_test.cpp
    src/codec/json_reader_test.cpp
    src/codec/json_writer_test.cpp
    src/codec/zip_writer_test.cpp
    src/config/records_test.cpp
    src/config/store_test.cpp
    src/firebase/endpoints_test.cpp
    src/firebase/registry_test.cpp
    src/firebase/sign_in_test.cpp
    src/generator/answer_reader_test.cpp
    src/generator/answer_scanner_test.cpp
    src/generator/endpoints_test.cpp
    src/generator/generated_output_test.cpp
    src/generator/payload_test.cpp
    src/net/proxy_test.cpp
    src/net/redirect_test.cpp
    src/net/time_limits_test.cpp
    src/net/request_front_test.cpp
    src/pack/map_walk_test.cpp
    src/platform/temp_name_test.cpp
    src/prompt/key_reader_test.cpp
    src/prompt/password_prompt_test.cpp
    src/sysinfo/processor_info_test.cpp)

# Unit tests of the POSIX side.
set(CRV_TEST_POSIX_SOURCES
    src/codec/posix/zlib_library_test.cpp
    src/config/posix/store_test.cpp
    src/net/posix/http_client_test.cpp
    src/pack/posix/map_packer_test.cpp
    src/pack/posix/map_walk_test.cpp
    src/platform/posix/cpuinfo_test.cpp
    src/platform/posix/file_system_cases_test.cpp
    src/platform/posix/file_system_test.cpp
    src/platform/posix/output_file_test.cpp
    src/platform/posix/path_test.cpp
    src/prompt/posix/terminal_test.cpp
    src/sysinfo/posix/processor_info_machine_test.cpp)

# Unit tests of the Windows side.
set(CRV_TEST_WINDOWS_SOURCES
    src/config/windows/store_test.cpp
    src/pack/windows/map_walk_test.cpp
    src/platform/windows/console_keys_test.cpp
    src/platform/windows/console_renderer_test.cpp
    src/platform/windows/file_system_test.cpp
    src/platform/windows/output_file_test.cpp
    src/platform/windows/path_test.cpp
    src/platform/windows/processor_query_test.cpp
    src/platform/windows/wide_test.cpp
    src/platform/windows/wmi_value_test.cpp)

# Fakes the unit tests run commands against; never part of crv.
set(CRV_TEST_SUPPORT_SOURCES
    src/net/testing/fake_sender.cpp
    src/platform/testing/memory_file_system.cpp)
