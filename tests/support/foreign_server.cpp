// foreign_server: another program's web server on 127.0.0.1:PORT, for the tests of what the run
// command and the launcher do when the catalogue's port is taken. Every page it sends holds one
// link named FOREIGN, so a test sees at once if its pages were listed.
// usage: foreign_server PORT [SERVER]   (prints "listening" once it is, serves until SIGTERM or
// SIGINT; SERVER is its Server header, foreign-test/1.0 by default, so it can pose as another)
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: foreign_server PORT [SERVER]\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &stop, nullptr) != 0) return 1;

  httplib::Server server;
  // cpp-httplib's default here is SO_REUSEPORT alone, which fails while the port's last
  // connections wait out TIME_WAIT.
  server.set_socket_options([](socket_t sock) {
    const int yes = 1;
    // Without it a port in TIME_WAIT fails to bind, which bind_to_port says.
    static_cast<void>(setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes));
  });
  server.set_default_headers({{"Server", argc == 3 ? argv[2] : "foreign-test/1.0"}});
  server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<table><a href=\"evil.htm\">FOREIGN</a></table>\n", "text/html");
  });
  if (!server.bind_to_port("127.0.0.1", std::atoi(argv[1]))) {
    std::perror("foreign_server: bind");
    return 1;
  }
  std::thread listener([&server] { server.listen_after_bind(); });
  // stop() only takes effect once the server runs.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The test waits for this line: a test that does not see it fails on its own.
  std::printf("listening\n");
  static_cast<void>(std::fflush(stdout));
  int signal = 0;
  if (sigwait(&stop, &signal) != 0) signal = SIGTERM;  // fails only for a set that is not one
  server.stop();
  listener.join();
  return 0;
}
