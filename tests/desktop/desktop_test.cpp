// A person at a desktop: the window runs as the program runs it (modally, on a display with the
// openbox window manager, see desktop_session.sh), while a driver thread uses it through real X
// input (xdotool) and looks at what shows. Each row of the tables is one thing a person does and
// what they must then see.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/catalog_app.h"
#include "app/catalog_dlg.h"
#include "catalog/catalog.h"
#include "fetch/page_fetcher.h"
#include "tests/support/loopback.h"

// Last: X11's headers define names (None, Success) that the headers above use.
#include <gdk/gdkx.h>

extern char** environ;

namespace toolcatalog {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::RawServer;

long Milliseconds(Clock::duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Runs a program and waits for it; its standard output, or nothing when it failed.
std::optional<std::string> RunProgram(const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  static_cast<void>(close(pipeFds[1]));  // the child's end: closing it loses nothing here
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  static_cast<void>(close(pipeFds[0]));  // read to its end
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// xdotool, for input as a person gives it: through the X server, past the window manager.
void Xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  if (!RunProgram(args)) throw std::runtime_error("xdotool failed: " + args.at(1));
}

// Tasks for the toolkit's thread, run by a timer of its own: timers also fire while a page loads
// (the window yields between slices of the fetch) and while a message box waits.
class TaskPump {
 public:
  TaskPump() {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      std::deque<std::function<void()>> tasks;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks.swap(tasks_);
      }
      for (auto& task : tasks) task();
    });
    timer_.Start(5);
  }
  void Post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  static TaskPump* current;

 private:
  wxTimer timer_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};
TaskPump* TaskPump::current = nullptr;

// Runs `task` on the toolkit's thread (the window's) and hands back its result.
template <class Task>
auto OnWindowThread(Task task) -> decltype(task()) {
  using Result = decltype(task());
  auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
  std::future<Result> result = packaged->get_future();
  TaskPump::current->Post([packaged] { (*packaged)(); });
  if (result.wait_for(30s) != std::future_status::ready) {
    throw std::runtime_error("the window did not answer for 30 s");
  }
  return result.get();
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto end = Clock::now() + limit;
  while (!OnWindowThread(condition)) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

CCatalogDlg* Window() {
  return dynamic_cast<CCatalogDlg*>(wxTheApp->GetTopWindow());
}

unsigned long XidOf(wxWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(window->GetHandle());
  return gdk != nullptr ? GDK_WINDOW_XID(gdk) : 0;
}

// The middle of a control, on the screen.
wxPoint MiddleOf(const std::function<wxWindow*()>& find) {
  return OnWindowThread([find] {
    wxWindow* window = find();
    if (window == nullptr) throw std::runtime_error("no such control");
    const wxRect rect = window->GetScreenRect();
    return rect.GetPosition() + wxSize(rect.width / 2, rect.height / 2);
  });
}

void ClickAt(const wxPoint& where, int clicks = 1, int button = 1) {
  Xdo({"mousemove", std::to_string(where.x), std::to_string(where.y)});
  Xdo({"click", "--repeat", std::to_string(clicks), "--delay", "80", std::to_string(button)});
}

// The close button the window manager draws on a window's frame: the right end of its title bar.
wxPoint CloseButtonOf(unsigned long xid) {
  const auto info = RunProgram({"xwininfo", "-id", std::to_string(xid)});
  const auto extents = RunProgram({"xprop", "-id", std::to_string(xid), "_NET_FRAME_EXTENTS"});
  if (!info || !extents) throw std::runtime_error("no geometry for the window");
  auto field = [&](const char* name) {
    const std::size_t at = info->find(name);
    if (at == std::string::npos) throw std::runtime_error(std::string("xwininfo: no ") + name);
    return std::stoi(info->substr(at + std::strlen(name)));
  };
  const int x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:");
  const int width = field("Width:");
  int left = 0, right = 0, top = 0, bottom = 0;
  if (std::sscanf(extents->c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right,
                  &top, &bottom) != 4) {
    throw std::runtime_error("no frame extents: " + *extents);
  }
  return {x + width + right - top / 2 - 2, y - top / 2};
}

// Calls `visit` on every widget, depth first, of the top-level windows showing now that `which`
// accepts, through the toolkit's window tree.
void EachShownWidget(const std::function<bool(GtkWidget*)>& which,
                     const std::function<void(GtkWidget*)>& visit) {
  const std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
    visit(widget);
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c != nullptr; c = c->next) walk(static_cast<GtkWidget*>(c->data));
    g_list_free(children);
  };
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* widget = static_cast<GtkWidget*>(item->data);
    if (gtk_widget_get_visible(widget) && which(widget)) walk(widget);
  }
  g_list_free(windows);
}

// The words on the buttons of the message boxes showing now.
std::vector<std::string> MessageBoxButtons() {
  std::vector<std::string> labels;
  EachShownWidget([](GtkWidget* window) { return GTK_IS_MESSAGE_DIALOG(window); },
                  [&](GtkWidget* w) {
                    if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) != nullptr)
                      labels.emplace_back(gtk_button_get_label(GTK_BUTTON(w)));
                  });
  return labels;
}

// Counts the message boxes that come, and lets them show.
class BoxCounter : public wxModalDialogHook {
 public:
  BoxCounter() { Register(); }
  ~BoxCounter() override { Unregister(); }
  std::atomic<int> count{0};

 protected:
  int Enter(wxDialog* dialog) override {
    if (dynamic_cast<wxMessageDialog*>(dialog) != nullptr) ++count;
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
};

// The catalogue: a kind that lists at once, one whose page never finishes, one that fails, and
// a tool page with a download.
class Site {
 public:
  Site() : server_([this](int fd, const std::string& head) { Answer(fd, head); }) {}
  std::string Root() const { return server_.Root(); }
  int SlowRequests() const { return slow_; }

  static std::string Page(int kind) {
    std::string page;
    PageForCategory(static_cast<std::uint32_t>(kind), page);
    return page;
  }
  static constexpr int kQuick = 0, kSlow = 1, kFailing = 2, kMany = 3;

 private:
  void Answer(int fd, const std::string& head) {
    const std::string path = head.substr(4, head.find(' ', 4) - 4);
    auto page = [fd](const std::string& status, const std::string& body) {
      RawServer::Send(fd, "HTTP/1.1 " + status +
                              "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    };
    if (path == "/" + Page(kQuick)) {
      page("200 OK",
           "<table><tr><td><a href=\"tools/cocoon.htm\">Cocoon 2.1</a></td></tr>"
           "<tr><td><a href=\"tools/" +
               std::string(300, 'n') + ".htm\">" + std::string(300, 'N') + "</a></td></tr>");
    } else if (path == "/" + Page(kMany)) {
      std::string many = "<table>";
      // Some names are written with markup, as pages do: found by what they show.
      for (int i = 0; i < 59; ++i) {
        many += "<tr><td><a href=\"tools/t" + std::to_string(i) + ".htm\">Tool " +
                std::to_string(i) + (i % 20 == 7 ? " <b>Finder</b>" : "") + "</a></td></tr>\n";
      }
      many += "<tr><td><a href=\"tools/t59.htm\"><b>Vault</b> Protector</a></td></tr>\n";
      page("200 OK", many);
    } else if (path == "/tools/t40.htm") {
      page("200 OK", "<table><tr><td><a href=\"files/t40.zip\">t40 zip</a></td></tr>");
    } else if (path == "/tools/cocoon.htm") {
      page("200 OK", "<table><tr><td><a href=\"files/cocoon.zip\">cocoon.zip</a></td></tr>");
    } else if (path == "/" + Page(kSlow)) {
      ++slow_;
      // A head and the table's start, then nothing until the client hangs up (or a minute).
      if (!RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<table>")) return;
      const auto end = Clock::now() + 60s;
      while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        char byte;
        if (poll(&p, 1, 100) > 0 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) return;
      }
    } else {
      page("404 Not Found", "<table><a href=\"error.zip\">error page link</a>");
    }
  }

  std::atomic<int> slow_{0};
  RawServer server_;
};

// What a person sees of the window.
struct Seen {
  std::vector<std::string> names;
  std::string title;
  std::string kind;  // the drop-down's text
  bool loading = false;
  bool boxShown = false;
};

// On the toolkit's thread.
Seen SeenNow() {
  Seen seen;
  CCatalogDlg* window = Window();
  ToolListView& list = window->ToolList();
  for (long i = 0; i < list.GetItemCount(); ++i) {
    seen.names.push_back(list.GetItemText(i, 0).utf8_string());
  }
  seen.title = window->GetTitle().utf8_string();
  seen.kind = wxStaticCast(window->FindWindow(IDC_TYPE_COMBO), wxChoice)
                  ->GetStringSelection()
                  .utf8_string();
  seen.loading = window->Loading() != nullptr;
  seen.boxShown = window->Loading() != nullptr && window->Loading()->Box() != nullptr &&
                  window->Loading()->Box()->IsShownOnScreen();
  return seen;
}

Seen Look() {
  return OnWindowThread(SeenNow);
}

class Desktop : public ::testing::Test {
 protected:
  // Runs the window as the program does, on this thread, while `script` uses it from another; the
  // window's run status.
  int Drive(const std::function<void()>& script) {
    CCatalogApp::PrepareLocale();
    static_cast<CCatalogApp*>(wxTheApp)->SetRoot(site_.Root());
    TaskPump pump;
    TaskPump::current = &pump;
    std::thread driver([&] {
      try {
        if (!WaitUntil([] { return Window() != nullptr && Window()->IsShownOnScreen(); })) {
          throw std::runtime_error("no window");
        }
        // The window manager has it when it is the active window.
        const unsigned long xid = OnWindowThread([] { return XidOf(Window()); });
        const auto end = Clock::now() + 10s;
        while (RunProgram({"xdotool", "getactivewindow"}).value_or("") !=
               std::to_string(xid) + "\n") {
          if (Clock::now() > end) throw std::runtime_error("the window never became active");
          std::this_thread::sleep_for(20ms);
        }
        script();
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
      // Whatever the script left: no load, no box, no window.
      try {
        OnWindowThread([] {
          if (Window() != nullptr) {
            if (Window()->Loading() != nullptr) Window()->Loading()->Cancel();
            Window()->Close();
          }
          return 0;
        });
      } catch (const std::exception&) {
      }
    });
    const int status = wxTheApp->OnRun();
    driver.join();
    TaskPump::current = nullptr;
    static_cast<CCatalogApp*>(wxTheApp)->SetRoot(SITE_ROOT_URL);
    return status;
  }

  // Selects a kind as a script's starting point (the drop-down's own path is a row of its own).
  static void SelectKind(int kind) {
    OnWindowThread([kind] {
      wxStaticCast(Window()->FindWindow(IDC_TYPE_COMBO), wxChoice)->SetSelection(kind);
      return 0;
    });
  }
  static wxPoint GetListButton() {
    return MiddleOf([] { return Window()->FindWindow(IDC_GET_LIST); });
  }
  // Lists the quick kind with a click on 确定 and waits for its rows.
  static void ListQuickKind() {
    SelectKind(Site::kQuick);
    ClickAt(GetListButton());
    if (!WaitUntil([] { return Window()->ToolList().GetItemCount() == 2; })) {
      throw std::runtime_error("the quick kind did not list");
    }
  }

  Site site_;
};

std::vector<std::string> ClickCommand(const wxPoint& where) {
  return {"mousemove", std::to_string(where.x), std::to_string(where.y), "click", "1"};
}

// A picture of a window with its frame (of the whole screen for 0), for people to look at: left in
// the build tree.
void Shoot(const std::string& name, unsigned long xid) {
  std::filesystem::create_directories(TOOLCATALOG_SCREENSHOTS);
  const std::string path = std::string(TOOLCATALOG_SCREENSHOTS) + "/" + name + ".png";
  const std::string window = xid == 0 ? "root" : std::to_string(xid);
  if (!RunProgram({"import", "-frame", "-window", window, path})) {
    ADD_FAILURE() << "no screenshot " << path;
  }
}

// An X property of a window as xprop prints it.
std::string Property(unsigned long xid, const char* name) {
  return RunProgram({"xprop", "-id", std::to_string(xid), name}).value_or("");
}

// The progress box and how it ends: however a person asks, the load stops at once, the rows
// stay, and no error box comes. While it shows, the box belongs to the window and the window
// takes no input.
TEST_F(Desktop, CancelWorksHoweverThePersonAsks) {
  struct Way {
    const char* name;
    // The xdotool command that asks, given the box's X window.
    std::function<std::vector<std::string>(unsigned long box)> input;
  };
  const Way ways[] = {
      {"a click on 取消",
       [](unsigned long) {
         return ClickCommand(
             MiddleOf([] { return Window()->Loading()->Box()->FindWindow(wxID_CANCEL); }));
       }},
      {"the box's close button",
       [](unsigned long box) { return ClickCommand(CloseButtonOf(box)); }},
      {"Enter on 取消",
       [](unsigned long) {
         return std::vector<std::string>{"key", "Return"};
       }},
      {"Space on 取消",
       [](unsigned long) {
         return std::vector<std::string>{"key", "space"};
       }},
      {"Escape",
       [](unsigned long) {
         return std::vector<std::string>{"key", "Escape"};
       }},
      {"Escape after a click on the window",
       [](unsigned long) {
         ClickAt(MiddleOf([] { return &Window()->ToolList(); }));
         return std::vector<std::string>{"key", "Escape"};
       }},
  };
  BoxCounter boxes;
  EXPECT_EQ(
      Drive([&] {
        ListQuickKind();
        const Seen before = Look();
        const unsigned long windowXid = OnWindowThread([] { return XidOf(Window()); });
        bool first = true;
        std::string firstPlace;
        for (const Way& way : ways) {
          SCOPED_TRACE(way.name);
          SelectKind(Site::kSlow);
          const int requests = site_.SlowRequests();
          ClickAt(GetListButton());
          ASSERT_TRUE(WaitUntil([] { return SeenNow().boxShown; }, 20s)) << "no progress box";
          const unsigned long boxXid =
              OnWindowThread([] { return XidOf(Window()->Loading()->Box()); });
          // Keys go where the window manager puts the focus: on the box.
          const auto end = Clock::now() + 10s;
          while (RunProgram({"xdotool", "getactivewindow"}).value_or("") !=
                 std::to_string(boxXid) + "\n") {
            ASSERT_LT(Clock::now(), end) << "the box never got the focus";
            std::this_thread::sleep_for(20ms);
          }
          // Placed by the window manager the same way at every load.
          std::string place =
              RunProgram({"xdotool", "getwindowgeometry", std::to_string(boxXid)}).value_or("");
          place.erase(0, place.find("Position"));  // past the line naming this box
          if (first) firstPlace = place;
          EXPECT_EQ(place, firstPlace);
          if (first) {
            first = false;
            // The box is the window's: transient for it (kept above it), centred on it, and
            // with nothing to minimise or maximise.
            char transient[64];
            std::snprintf(transient, sizeof transient, "window id # 0x%lx", windowXid);
            EXPECT_NE(Property(boxXid, "WM_TRANSIENT_FOR").find(transient), std::string::npos)
                << Property(boxXid, "WM_TRANSIENT_FOR");
            const std::string actions = Property(boxXid, "_NET_WM_ALLOWED_ACTIONS");
            EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
            EXPECT_EQ(actions.find("MAXIMIZE"), std::string::npos) << actions;
            // Openbox keeps minimising for any window and draws its title buttons whatever
            // a window asks; what the box asks is move and close alone, a border and a
            // title (Motif's window manager hints), which other window managers follow.
            EXPECT_EQ(Property(boxXid, "_MOTIF_WM_HINTS"),
                      "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x24, 0xa, 0x0, 0x0\n");
            Shoot("progress-box", boxXid);
            const auto [windowMiddle, boxMiddle] = OnWindowThread([] {
              const wxRect w = Window()->GetScreenRect();
              const wxRect b = Window()->Loading()->Box()->GetScreenRect();
              return std::pair(w.GetPosition() + w.GetSize() / 2,
                               b.GetPosition() + b.GetSize() / 2);
            });
            EXPECT_LE(std::abs(windowMiddle.x - boxMiddle.x), 20);
            EXPECT_LE(std::abs(windowMiddle.y - boxMiddle.y), 40);
            // The window takes no input meanwhile: 确定 again, and the list, do nothing.
            ClickAt(GetListButton());
            ClickAt(MiddleOf([] { return &Window()->ToolList(); }), 2);
            OnWindowThread([] { return 0; });  // the clicks have been handled
            EXPECT_EQ(site_.SlowRequests(), requests + 1);
            EXPECT_TRUE(Look().loading);
            EXPECT_EQ(Look().names, before.names);
          }
          const std::vector<std::string> input = way.input(boxXid);
          const auto asked = Clock::now();
          Xdo(input);
          const auto sent = Clock::now();
          const bool ended = WaitUntil([] { return Window()->Loading() == nullptr; }, 20s);
          const auto over = Clock::now();
          std::printf(
              "cancel by %s: the load ended %ld ms after xdotool started, %ld ms after "
              "it had sent the input\n",
              way.name, Milliseconds(over - asked), Milliseconds(over - sent));
          ASSERT_TRUE(ended) << "the load went on";
          // A loaded machine may be slow; the load itself would run for a minute.
          EXPECT_LT(over - asked, 5s);
          const Seen after = Look();
          EXPECT_EQ(after.names, before.names);
          EXPECT_EQ(after.title, before.title);
          EXPECT_EQ(after.kind, before.kind);
          EXPECT_EQ(boxes.count, 0);
        }
      }),
      0);
}

// A failed load: one error box, its button in the session's language (the test runs in a
// zh_CN.UTF-8 session), pressed with Enter; the window then shows the list it had: its rows, its
// title and, in the drop-down, its kind.
TEST_F(Desktop, AFailedLoadShowsOneBoxInTheSessionsLanguageAndKeepsTheList) {
  BoxCounter boxes;
  EXPECT_EQ(Drive([&] {
              ListQuickKind();
              const Seen before = Look();
              const unsigned long windowXid = OnWindowThread([] { return XidOf(Window()); });
              SelectKind(Site::kFailing);
              ClickAt(GetListButton());
              ASSERT_TRUE(WaitUntil([] { return !MessageBoxButtons().empty(); }));
              EXPECT_EQ(OnWindowThread(MessageBoxButtons), std::vector<std::string>{"确定(_O)"});
              const auto end = Clock::now() + 10s;
              while (RunProgram({"xdotool", "getactivewindow"}).value_or("") ==
                     std::to_string(windowXid) + "\n") {
                ASSERT_LT(Clock::now(), end) << "the error box never got the focus";
                std::this_thread::sleep_for(20ms);
              }
              Shoot("error-box", 0);
              Xdo({"key", "Return"});
              ASSERT_TRUE(WaitUntil([] { return MessageBoxButtons().empty(); }));
              EXPECT_EQ(boxes.count, 1);
              const Seen after = Look();
              EXPECT_EQ(after.names, before.names);
              EXPECT_EQ(after.title, before.title);
              EXPECT_EQ(after.kind, before.kind);
            }),
            0);
}

// A certificate file that became a FIFO while the window runs: 确定 gives an error box at once,
// not a window frozen on a read that never ends, and the window carries on.
TEST_F(Desktop, ACertificateFileThatIsAFifoCannotFreezeTheWindow) {
  char folder[] = "/tmp/toolcatalog_fifo_ca_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/ca.pem";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  BoxCounter boxes;
  EXPECT_EQ(Drive([&] {
              ListQuickKind();
              const Seen before = Look();
              OnWindowThread([&fifo] {
                g_pageFetcher.limits.caFile = fifo;
                return 0;
              });
              SelectKind(Site::kQuick);
              ClickAt(GetListButton());
              ASSERT_TRUE(WaitUntil([] { return !MessageBoxButtons().empty(); }))
                  << "no error box: the window is held";
              Xdo({"key", "Return"});
              ASSERT_TRUE(WaitUntil([] { return MessageBoxButtons().empty(); }));
              EXPECT_EQ(boxes.count, 1);
              EXPECT_EQ(Look().names, before.names);
              OnWindowThread([] {
                g_pageFetcher.limits.caFile.clear();
                return 0;
              });
              ListQuickKind();
            }),
            0);
  g_pageFetcher.limits.caFile.clear();
  std::remove(fifo.c_str());
  rmdir(folder);
}

// Folders for PATH: the tools the driver uses, with a stand-in xdg-open that records its
// arguments, with one that finds no program for the address (as xdg-open says and exits), or
// without any xdg-open.
class Opener {
 public:
  Opener()
      : dir_(std::filesystem::temp_directory_path() / ("desktop_" + std::to_string(getpid()))) {
    for (const char* folder : {"with", "without", "failing"}) {
      std::filesystem::create_directories(dir_ / folder);
      for (const char* tool : {"xdotool", "xprop", "xwininfo", "import"}) {
        const auto found = RunProgram({"sh", "-c", std::string("command -v ") + tool});
        if (!found) throw std::runtime_error(std::string("no ") + tool);
        std::filesystem::create_symlink(found->substr(0, found->find('\n')), dir_ / folder / tool);
      }
    }
    std::ofstream(dir_ / "with" / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << Record().string() << ".tmp'\n"
        << "/bin/mv '" << Record().string() << ".tmp' '" << Record().string() << "'\n";
    std::filesystem::permissions(dir_ / "with" / "xdg-open", std::filesystem::perms::owner_all);
    std::ofstream(dir_ / "failing" / "xdg-open")
        << "#!/bin/sh\n/bin/sleep 1\necho \"xdg-open: no method available for opening '$1'\" >&2\n"
        << "exit 3\n";
    std::filesystem::permissions(dir_ / "failing" / "xdg-open", std::filesystem::perms::owner_all);
    oldPath_ = std::getenv("PATH");
  }
  ~Opener() {
    EXPECT_EQ(setenv("PATH", oldPath_.c_str(), 1), 0);
    std::filesystem::remove_all(dir_);
  }
  // Set on the window's thread, before the driver starts.
  void Use(const char* folder) { setenv("PATH", (dir_ / folder).c_str(), 1); }
  std::filesystem::path Record() const { return dir_ / "args"; }

 private:
  std::filesystem::path dir_;
  std::string oldPath_;
};

wxString StatusNow() {
  return OnWindowThread([] { return Window()->StatusText(); });
}

// The paths a person takes through the lists with mouse and keys: a double click lists a tool's
// page in place, titled by its row; Enter on a download hands it to the desktop, and the window
// says so for a few seconds (and says so when the desktop's opener cannot be started); back
// goes back.
TEST_F(Desktop, RowsWithMouseAndKeys) {
  Opener opener;
  opener.Use("with");
  EXPECT_EQ(
      Drive([&] {
        ListQuickKind();
        EXPECT_EQ(Look().title, "工具目录 — 调试器 (2)");

        const wxPoint first = OnWindowThread([] {
          const wxRect rect = Window()->ToolList().RowScreenRect(0);
          return rect.GetPosition() + wxPoint(40, rect.height / 2);
        });
        ClickAt(first, 2);
        ASSERT_TRUE(
            WaitUntil([] { return SeenNow().names == std::vector<std::string>{"cocoon.zip"}; }));
        EXPECT_EQ(Look().title, "工具目录 — Cocoon 2.1 (1)");

        // Apart from the last double click, or the toolkit counts a triple click.
        std::this_thread::sleep_for(1s);
        ClickAt(first, 2);
        const auto end = Clock::now() + 10s;
        while (!std::filesystem::exists(opener.Record())) {
          ASSERT_LT(Clock::now(), end)
              << "xdg-open was not started: " << StatusNow() << " rows " << Look().names.size();
          std::this_thread::sleep_for(20ms);
        }
        std::ifstream record(opener.Record());
        std::string handed;
        std::getline(record, handed);
        EXPECT_EQ(handed, site_.Root() + "files/cocoon.zip");
        EXPECT_EQ(StatusNow().utf8_string(), "已交给桌面打开：" + handed);
        Shoot("handed-to-the-desktop", OnWindowThread([] { return XidOf(Window()); }));
        EXPECT_TRUE(WaitUntil([] { return Window()->StatusText().empty(); }, 20s))
            << "the line stays";

        OnWindowThread([&] {
          opener.Use("without");
          return 0;
        });
        ClickAt(first, 2);
        EXPECT_TRUE(WaitUntil([] {
          return Window()->StatusText().utf8_string().starts_with("无法启动 xdg-open，没有打开：");
        })) << StatusNow();

        // Handed over, then told that nothing could open it: said in a sentence once xdg-open
        // has ended, the window answering meanwhile.
        OnWindowThread([&] {
          opener.Use("failing");
          return 0;
        });
        std::this_thread::sleep_for(1s);  // apart from the last double click
        ClickAt(first, 2);
        EXPECT_TRUE(WaitUntil([&] {
          return Window()->StatusText().utf8_string() == "已交给桌面打开：" + handed;
        })) << StatusNow();
        const std::string noProgram =
            "没有打开 cocoon.zip：桌面没有设置打开这类文件或地址的程序。"
            "请在系统设置的“默认应用程序”中为它选一个，或用右键菜单的“复制地址”在浏览器中打开。";
        EXPECT_TRUE(WaitUntil([&] { return Window()->StatusText().utf8_string() == noProgram; }))
            << StatusNow();
        Shoot("no-program-for-it", OnWindowThread([] { return XidOf(Window()); }));

        Xdo({"key", "alt+Left"});
        EXPECT_TRUE(WaitUntil([] { return SeenNow().title == "工具目录 — 调试器 (2)"; }))
            << Look().title;
      }),
      0);
}

}  // namespace
}  // namespace toolcatalog

namespace toolcatalog {
namespace {

// The labels of the popup menus' entries showing now.
std::vector<std::string> MenuEntries() {
  std::vector<std::string> labels;
  EachShownWidget(
      [](GtkWidget* window) {
        return GTK_IS_WINDOW(window) &&
               gtk_window_get_window_type(GTK_WINDOW(window)) == GTK_WINDOW_POPUP;
      },
      [&](GtkWidget* w) {
        if (GTK_IS_MENU_ITEM(w) && !GTK_IS_SEPARATOR_MENU_ITEM(w) &&
            gtk_menu_item_get_label(GTK_MENU_ITEM(w)) != nullptr) {
          labels.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(w)));
        }
      });
  return labels;
}

std::vector<long> SelectedNow() {
  return OnWindowThread([] { return Window()->ToolList().SelectedRows(); });
}

// The middle of row `row`'s name, on the screen, once the list has scrolled it into view.
wxPoint RowPoint(long row) {
  OnWindowThread([row] {
    Window()->ToolList().ShowRow(row);
    return 0;
  });
  wxRect rect, before;
  const auto end = Clock::now() + 10s;
  do {
    before = rect;
    std::this_thread::sleep_for(60ms);
    rect = OnWindowThread([row] { return Window()->ToolList().RowScreenRect(row, 0); });
  } while ((rect.IsEmpty() || rect != before) && Clock::now() < end);
  if (rect.IsEmpty()) throw std::runtime_error("row " + std::to_string(row) + " is not in view");
  return rect.GetPosition() + wxPoint(30, rect.height / 2);
}

// The list as a person uses it, every step by real input under the window manager: the kind
// chosen in the drop-down, rows selected by click, Shift and Ctrl+A, the row menu by right click,
// find, type-ahead, Enter, the row menu's 打开, and the mouse's side buttons. Each step's rows
// selected are checked (or what else it must show).
TEST_F(Desktop, TheListByRealInput) {
  EXPECT_EQ(
      Drive([&] {
        // The drop-down from the keyboard: Tab from 确定 past the list to it, Down three times
        // chooses 编译器; then 确定. (Its popup holds the toolkit while open, and this driver
        // waits on the toolkit; a key lost before the popup takes the keyboard would hang it.)
        ListQuickKind();
        Xdo({"key", "Tab", "Tab"});
        std::this_thread::sleep_for(300ms);
        Xdo({"key", "Down", "Down", "Down"});
        ASSERT_TRUE(WaitUntil([] { return SeenNow().kind == "编译器"; })) << Look().kind;
        ClickAt(GetListButton());
        ASSERT_TRUE(WaitUntil([] { return SeenNow().title == "工具目录 — 编译器 (60)"; }))
            << Look().title;

        struct Step {
          const char* what;
          std::function<void()> input;
          std::vector<long> selected;
        };
        std::vector<long> all(60);
        for (long i = 0; i < 60; ++i) all[i] = i;
        const Step steps[] = {
            {"a click on row 1", [] { ClickAt(RowPoint(1)); }, {1}},
            {"a right click on row 4, then Escape",
             [] {
               ClickAt(RowPoint(4), 1, 3);
               if (!WaitUntil([] { return !MenuEntries().empty(); })) {
                 throw std::runtime_error("no row menu");
               }
               EXPECT_EQ(
                   OnWindowThread(MenuEntries),
                   (std::vector<std::string>{"打开", "在浏览器中打开", "复制名称", "复制地址"}));
               Xdo({"key", "Escape"});
               WaitUntil([] { return MenuEntries().empty(); });
             },
             {4}},
            // The range starts where the right click was, not at the row clicked before.
            {"Shift+Down",
             [] {
               Xdo({"key", "shift+Down"});
             },
             {4, 5}},
            // And a Shift click ranges from there too, up or down.
            {"a Shift click on row 2",
             [] {
               Xdo({"keydown", "shift"});
               ClickAt(RowPoint(2));
               Xdo({"keyup", "shift"});
             },
             {2, 3, 4}},
            {"Shift+End",
             [] {
               Xdo({"key", "shift+End"});
             },
             [] {
               std::vector<long> rows;
               for (long i = 4; i < 60; ++i) rows.push_back(i);
               return rows;
             }()},
            {"Ctrl+A",
             [] {
               Xdo({"key", "ctrl+a"});
             },
             all},
            // "7 finder" is in the names as shown ("Tool 7 Finder"), not as written.
            {"Ctrl+F and 7 finder",
             [] {
               Xdo({"key", "ctrl+f"}), Xdo({"type", "7 finder"});
             },
             {7}},
            {"Return in the find field",
             [] {
               Xdo({"key", "Return"});
             },
             {27}},
            {"a text no row holds",
             [] {
               Xdo({"key", "ctrl+a"});
               Xdo({"type", "zzz"});
               // The field says so; the selection stays.
               EXPECT_TRUE(WaitUntil([] {
                 return Window()->FindField()->GetBackgroundColour() == wxColour(0xFF, 0xD8, 0xD8);
               }));
             },
             {27}},
            {"markup no one sees is not found",
             [] {
               Xdo({"key", "ctrl+a"});
               Xdo({"type", "<b>"});
               EXPECT_TRUE(WaitUntil([] {
                 return Window()->FindField()->GetBackgroundColour() == wxColour(0xFF, 0xD8, 0xD8);
               }));
             },
             {27}},
            {"Escape closes the find field",
             [] {
               Xdo({"key", "Escape"});
               EXPECT_TRUE(WaitUntil([] { return !Window()->FindField()->IsShown(); }));
             },
             {27}},
            {"typing a name's start in the list",
             [] {
               ClickAt(RowPoint(0));
               Xdo({"type", "Tool 4"});
               std::this_thread::sleep_for(300ms);
               Xdo({"key", "Escape"});  // ends the typed text, and only that
             },
             {4}},
            {"typing the start of a name written in bold",
             [] {
               Xdo({"type", "vault"});
               std::this_thread::sleep_for(300ms);
               Xdo({"key", "Escape"});
             },
             {59}},
        };
        for (const Step& step : steps) {
          SCOPED_TRACE(step.what);
          step.input();
          EXPECT_TRUE(WaitUntil([&] {
            return Window()->ToolList().SelectedRows() == step.selected;
          })) << ::testing::PrintToString(SelectedNow());
        }
        EXPECT_TRUE(OnWindowThread([] { return Window()->IsShown(); })) << "Escape closed it";

        // Enter on row 40 lists its page; the side buttons go back and forth, and back on the
        // list the row and the top row are as they were.
        ClickAt(RowPoint(40));
        ASSERT_TRUE(
            WaitUntil([] { return Window()->ToolList().SelectedRows() == std::vector<long>{40}; }));
        const long top = OnWindowThread([] { return Window()->ToolList().TopRow(); });
        Xdo({"key", "Return"});
        ASSERT_TRUE(WaitUntil([] { return SeenNow().title == "工具目录 — Tool 40 (1)"; }))
            << Look().title;
        // And the row menu's 打开 on a row, from a right click.
        Xdo({"key", "alt+Left"});
        ASSERT_TRUE(WaitUntil([] { return SeenNow().title == "工具目录 — 编译器 (60)"; }))
            << Look().title;
        ClickAt(RowPoint(40), 1, 3);
        ASSERT_TRUE(WaitUntil([] { return !MenuEntries().empty(); })) << "no row menu";
        Xdo({"key", "Down", "Return"});
        ASSERT_TRUE(WaitUntil([] { return SeenNow().title == "工具目录 — Tool 40 (1)"; }))
            << Look().title;
        const wxPoint overList = MiddleOf([] { return &Window()->ToolList(); });
        Xdo({"mousemove", std::to_string(overList.x), std::to_string(overList.y), "click", "8"});
        ASSERT_TRUE(WaitUntil([] { return SeenNow().title == "工具目录 — 编译器 (60)"; }))
            << Look().title;
        EXPECT_TRUE(WaitUntil([&] {
          return Window()->ToolList().SelectedRows() == std::vector<long>{40} &&
                 Window()->ToolList().TopRow() == top;
        })) << OnWindowThread([] { return Window()->ToolList().TopRow(); })
            << " not " << top;
        Shoot("list-light", OnWindowThread([] { return XidOf(Window()); }));
        // Down from the row restored goes on from there.
        Xdo({"key", "Down"});
        EXPECT_TRUE(WaitUntil([] {
          return Window()->ToolList().SelectedRows() == std::vector<long>{41};
        })) << ::testing::PrintToString(SelectedNow());
        Xdo({"click", "9"});
        EXPECT_TRUE(WaitUntil([] { return SeenNow().title == "工具目录 — Tool 40 (1)"; }))
            << Look().title;
      }),
      0);
}

// The texts of the tooltips showing now.
std::vector<std::string> ToolTips() {
  std::vector<std::string> texts;
  EachShownWidget(
      [](GtkWidget* window) {
        return GTK_IS_WINDOW(window) &&
               gtk_window_get_type_hint(GTK_WINDOW(window)) == GDK_WINDOW_TYPE_HINT_TOOLTIP;
      },
      [&](GtkWidget* w) {
        if (GTK_IS_LABEL(w) && gtk_widget_get_visible(w))
          texts.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
      });
  return texts;
}

// A name wider than its column shows whole in a tooltip when the pointer rests on it; a short
// one shows none.
TEST_F(Desktop, ALongNameShowsWholeInATooltip) {
  EXPECT_EQ(Drive([&] {
              ListQuickKind();
              const wxPoint longName = RowPoint(1);
              Xdo({"mousemove", std::to_string(longName.x), std::to_string(longName.y)});
              EXPECT_TRUE(WaitUntil([] {
                return ToolTips() == std::vector<std::string>{std::string(300, 'N')};
              })) << ::testing::PrintToString(OnWindowThread(ToolTips));
              const wxPoint shortName = RowPoint(0);
              Xdo({"mousemove", std::to_string(shortName.x), std::to_string(shortName.y)});
              EXPECT_TRUE(WaitUntil([] { return ToolTips().empty(); }))
                  << ::testing::PrintToString(OnWindowThread(ToolTips));
            }),
            0);
}

}  // namespace
}  // namespace toolcatalog
