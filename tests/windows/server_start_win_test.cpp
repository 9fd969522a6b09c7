// The catalogue server the program starts for itself on Windows: served where it says, ended with
// the object and with the process that started it, and refused when it does not start in time.
#include <winsock2.h>
#include <ws2tcpip.h>
//
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "catalog/server_start.h"

namespace toolcatalog {
namespace {

std::filesystem::path ThisProgram() {
  wchar_t name[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, name, static_cast<DWORD>(std::size(name)));
  return std::filesystem::path(std::wstring(name, length));
}

// The build's server, beside this suite's folder as the build lays them out; and the stand-in.
std::string BuiltServer() {
  return (ThisProgram().parent_path() / "server" / "toolcatalog-site.exe").string();
}
std::string StandIn() {
  return (ThisProgram().parent_path() / "site_standin.exe").string();
}

class StartedServerNet : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
};

int PortOf(const std::string& root) {
  return std::stoi(root.substr(std::string("http://127.0.0.1:").size()));
}

// The reply to GET / on 127.0.0.1:`port`, or nothing when no one takes the connection.
std::optional<std::string> Get(int port) {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::runtime_error("socket failed");
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  where.sin_port = htons(static_cast<u_short>(port));
  if (connect(s, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    closesocket(s);
    return std::nullopt;
  }
  const char request[] = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  send(s, request, sizeof request - 1, 0);
  std::string reply;
  char chunk[4096];
  for (int n; (n = recv(s, chunk, sizeof chunk, 0)) > 0;) reply.append(chunk, n);
  closesocket(s);
  return reply;
}

// Waits for the port to take no more connections: what a stopped server leaves. Bounded only by
// the test's own time-out: a loaded machine may take a while.
bool Closes(int port) {
  for (int i = 0; i < 3000; ++i) {
    if (!Get(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(StartedServerNet, TheStartedServerServesTheCatalogueUntilItGoes) {
  std::optional<StartedServer> site;
  site.emplace(BuiltServer(), kOwnServerStartWait);
  ASSERT_EQ(site->Root().rfind("http://127.0.0.1:", 0), 0u) << site->Root();
  const int port = PortOf(site->Root());
  EXPECT_NE(port, 0);
  EXPECT_TRUE(site->Running());
  const std::optional<std::string> reply = Get(port);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->rfind("HTTP/1.1 200", 0), 0u) << reply->substr(0, 200);
  EXPECT_NE(reply->find(".htm"), std::string::npos) << "the catalogue's index links its kinds";
  site.reset();
  EXPECT_TRUE(Closes(port));
}

// The child's half of the test below: started as this suite with the filter naming it, it starts
// a server, says where in the file it is given, and waits to be ended.
TEST(StartedServerHolder, DISABLED_HoldsAServerUntilEnded) {
  const char* file = std::getenv("TOOLCATALOG_HOLDER_FILE");
  ASSERT_NE(file, nullptr);
  const StartedServer site(BuiltServer(), kOwnServerStartWait);
  std::ofstream(std::string(file) + ".new") << site.Root() << "\n";
  std::filesystem::rename(std::string(file) + ".new", file);
  Sleep(INFINITE);
}

TEST_F(StartedServerNet, TheServerEndsWithTheProcessThatStartedItHoweverItEnds) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("toolcatalog-holder-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::remove(file);
  ASSERT_TRUE(SetEnvironmentVariableW(L"TOOLCATALOG_HOLDER_FILE", file.c_str()));
  std::wstring command = L"\"" + ThisProgram().wstring() +
                         L"\" --gtest_also_run_disabled_tests "
                         L"--gtest_filter=StartedServerHolder.DISABLED_HoldsAServerUntilEnded";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &child));
  SetEnvironmentVariableW(L"TOOLCATALOG_HOLDER_FILE", nullptr);
  CloseHandle(child.hThread);
  std::string root;
  for (int i = 0; i < 3000 && root.empty(); ++i) {
    std::ifstream(file) >> root;
    if (root.empty()) {
      if (WaitForSingleObject(child.hProcess, 20) == WAIT_OBJECT_0) break;
    }
  }
  std::filesystem::remove(file);
  if (root.empty()) {
    TerminateProcess(child.hProcess, 1);
    CloseHandle(child.hProcess);
    FAIL() << "the holder did not start its server";
  }
  const int port = PortOf(root);
  EXPECT_TRUE(Get(port)) << root;
  // Killed: no destructor runs, and the system's closing of its job ends the server.
  TerminateProcess(child.hProcess, 9);
  WaitForSingleObject(child.hProcess, INFINITE);
  CloseHandle(child.hProcess);
  EXPECT_TRUE(Closes(port)) << root << " still served after its program was killed";
}

TEST(StartedServer, AServerThatDoesNotStartIsRefusedWithWhy) {
  struct Case {
    const char* mode;
    std::string program;
    const char* said;
  };
  const Case cases[] = {
      {"silent", StandIn(), "did not start within 0.50 s"},
      {"fail", StandIn(), "did not start: toolcatalog-site: cannot listen on 127.0.0.1"},
      {"fail", StandIn() + ".missing", "cannot start the catalogue server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + (" " + c.program));
    ASSERT_TRUE(SetEnvironmentVariableA("TOOLCATALOG_STANDIN", c.mode));
    try {
      const StartedServer site(c.program, std::chrono::milliseconds(500));
      ADD_FAILURE() << "started: " << site.Root();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
    }
  }
  SetEnvironmentVariableA("TOOLCATALOG_STANDIN", nullptr);
}

}  // namespace
}  // namespace toolcatalog
