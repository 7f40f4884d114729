// The server of cadhost --serve: the page's files, the drawing as geometry, and
// command lines run by one command thread, which alone touches the drawing
// while a command runs. Requests wait for the thread to stand at a prompt.
#include "cadhost/serve.h"

#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "cadhost/command_report.h"
#include "cadhost/plot_scene.h"
#include "cadhost/serve_geometry.h"
#include "cadhost/session.h"
#include "host/arx.h"
#include "host/db/undo.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// A command line from the page is a short script; more is not a page's.
constexpr std::size_t kMaxRequestBytes = 1 << 20;

// What the command thread and the request handlers share, under `m`.
struct Shared {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> answers;  // still to be given to the prompts
  bool waiting = false;             // the command thread stands at a prompt
  bool stopping = false;            // the server is stopping: prompts get no more answers
  bool finished = false;            // the command thread has ended
  bool quit = false;                // it ended on QUIT
  int line = 0;                     // answers given so far, as script lines
  std::vector<Json> done;           // commands that ended during the current request
  std::string history;              // the transcript since serving began
  std::string script;               // every answer given, one a line: the session as a script
};

// The prompts' answers, as the page sent them.
class PageInput : public PromptInput {
 public:
  PageInput(Shared& s, std::unique_lock<std::mutex>& lock, Transcript& t)
      : mS(s), mLock(lock), mTranscript(t) {}
  PromptAnswer next() override {
    mTranscript.beforeAnswer();
    mS.waiting = true;
    mS.cv.notify_all();
    mS.cv.wait(mLock, [this] { return !mS.answers.empty() || mS.stopping; });
    mS.waiting = false;
    PromptAnswer a;
    if (!mS.answers.empty()) {
      a.text = std::move(mS.answers.front());
      mS.answers.pop_front();
      a.kind = a.text == "^C" ? PromptAnswer::kCancel : PromptAnswer::kText;
      a.line = ++mS.line;
      mS.script += a.text + "\n";
    }
    mTranscript.afterAnswer(false);
    return a;
  }

 private:
  Shared& mS;
  std::unique_lock<std::mutex>& mLock;
  Transcript& mTranscript;
};

std::string errorText(const CommandOutcome& o) {
  if (o.status == CommandStatus::kUnknown) return o.message;
  if (o.status != CommandStatus::kFailed) return {};
  std::string text = o.command + ": " + o.message;
  return text + (o.answer.empty() ? std::string() : " (answer \"" + o.answer + "\")");
}

void commandLoop(Shared& s, AcDbDatabase& db, Transcript& transcript) {
  std::unique_lock<std::mutex> lock(s.m);
  PageInput input(s, lock, transcript);
  for (;;) {
    db.journal() = HostChangeJournal();
    CommandOutcome o = hostRunNextCommand(input);
    std::vector<std::string> messages = transcript.takeModuleMessages();
    if (o.status == CommandStatus::kNoInput) break;
    if (o.status == CommandStatus::kEmpty) continue;
    CommandRecord r = recordCommand(o, db.journal(), std::move(messages));
    Json j;
    j["command"] = r.command;
    j["status"] = statusName(r.status);
    j["error"] = errorText(o);
    j["modified"] = r.modified;
    j["erased"] = r.erased;
    j["added"] = r.added;
    std::vector<std::string> back;  // erased ones an undo brought back
    for (AcDbObjectId id : db.journal().unerased) back.push_back(id.handle().asText());
    j["unerased"] = back;
    j["messages"] = r.messages;
    s.done.push_back(std::move(j));
    // The rest of a request that failed would answer prompts it was not meant for.
    if (o.status == CommandStatus::kFailed || o.status == CommandStatus::kUnknown)
      s.answers.clear();
    if (o.status == CommandStatus::kQuit) {
      s.quit = true;
      break;
    }
  }
  s.finished = true;
  s.cv.notify_all();
}

// The entity of model space a handle's object is drawn as: itself, or the
// block reference that owns an attribute; null for anything else.
AcDbObjectId drawnAs(AcDbDatabase& db, const std::string& handle) {
  AcDbObjectId id = db.getAcDbObjectId(AcDbHandle(handle.c_str()));
  AcDbObject* obj = id.isNull() ? nullptr : db.objectAt(id.slot());
  if (obj == nullptr || AcDbEntity::cast(obj) == nullptr) return {};
  if (obj->ownerId() == db.modelSpaceId()) return id;
  AcDbObject* owner = db.objectAt(obj->ownerId().slot());
  if (owner != nullptr && AcDbBlockReference::cast(owner) && owner->ownerId() == db.modelSpaceId())
    return owner->objectId();
  return {};
}

// What the page was last sent for each entity, by handle, as a hash of its
// geometry: a command's reply leaves out what looks as it did (a MOVE's
// snapshot touches every block reference's XData, and none of them looks
// different). By the object's slot; 0 where nothing was sent.
using DrawnEntities = std::vector<std::uint64_t>;

std::uint64_t& drawnHash(DrawnEntities& drawn, AcDbObjectId id) {
  if (id.slot() >= drawn.size()) drawn.resize(id.slot() + 1, 0);
  return drawn[id.slot()];
}

// Every entity of model space the plot draws, as the page's geometry blob.
std::string drawingGeometry(AcDbDatabase& db, DrawnEntities& drawn) {
  std::vector<AcDbObjectId> ids;
  AcDbObject* ms = nullptr;
  if (acdbOpenAcDbObject(ms, db.modelSpaceId(), AcDb::kForRead) == Acad::eOk) {
    ids = AcDbBlockTableRecord::cast(ms)->entityIds().toVector();
    ms->close();
  }
  drawn.assign(drawn.size(), 0);
  GeometryColumns g;
  g.reserve(ids.size());
  for (AcDbObjectId id : ids) {
    if (id.isErased()) continue;
    std::uint64_t hash = 0;
    if (appendEntityGeometry(g, db, id, &hash)) drawnHash(drawn, id) = hash;
  }
  return geometryBlob(g);
}

std::vector<std::string> previousSelection() {
  std::vector<std::string> handles;
  ads_name ss;
  if (acedSSGet("P", nullptr, nullptr, nullptr, ss) != RTNORM) return handles;
  long n = 0;
  acedSSLength(ss, &n);
  for (long i = 0; i < n; ++i) {
    ads_name e;
    AcDbObjectId id;
    if (acedSSName(ss, i, e) == RTNORM && acdbGetObjectId(id, e) == RTNORM)
      handles.push_back(id.handle().asText());
  }
  acedSSFree(ss);
  return handles;
}

// The text after the last line end: the prompt the host stands at.
std::string currentPrompt(const std::string& history) {
  std::size_t at = history.rfind('\n');
  return at == std::string::npos ? history : history.substr(at + 1);
}

Json undoState(AcDbDatabase& db) {
  HostUndoSize u = hostUndoSize(db);
  return Json{{"steps", u.steps}, {"redo", u.redoSteps}};
}

// The page's own files, read once: only these names are served.
std::map<std::string, std::string> pageFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    files["/" + e.path().filename().string()] = text.str();
  }
  return files;
}

fs::path pageFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return exe.parent_path() / "web";
}

const char* contentType(const std::string& name) {
  auto ends = [&](const char* ext) {
    std::string e(ext);
    return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

void sendError(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(Json{{"error", why}}.dump(), "application/json");
}

struct Server {
  explicit Server(const ServeSetup& s) : setup(s) {}
  const ServeSetup& setup;
  Shared shared;
  std::string token = newServeToken();
  int port = 0;
  std::map<std::string, std::string> files = pageFiles(pageFolder());
  std::mutex requestOrder;  // one command request at a time, in order
  DrawnEntities drawn;      // under shared.m
  // The blob /api/geometry sends, made when serving begins and again after a
  // command changed the drawing (empty till then); under shared.m. On the
  // generated 20 MB drawing it takes about 0.3 s to make, which a page
  // opening the drawing then need not wait for.
  std::string geometry;
  double geometryMs = 0.0;  // how long it took to make

  const std::string& currentGeometry() {
    if (!geometry.empty()) return geometry;
    auto t0 = std::chrono::steady_clock::now();
    geometry = drawingGeometry(setup.db, drawn);
    geometryMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return geometry;
  }
  httplib::Server http;

  Json commandReply(const std::string& text) {
    Json reply;
    std::vector<Json> done;
    {
      std::lock_guard<std::mutex> order(requestOrder);
      std::unique_lock<std::mutex> lock(shared.m);
      if (shared.finished) {
        reply["error"] = "the host has stopped";
        return reply;
      }
      std::vector<std::string> answers;
      std::istringstream in(text);
      ScriptReader reader(in, false);
      for (PromptAnswer a = reader.next(); a.kind != PromptAnswer::kEnd; a = reader.next())
        answers.push_back(a.kind == PromptAnswer::kCancel ? "^C" : a.text);
      std::string refused = requestSaveRefusal(
          answers, currentPrompt(shared.history).rfind("Save drawing as <", 0) == 0, setup.drawing);
      if (!refused.empty()) {
        reply["refused"] = refused;
        return reply;
      }
      setup.transcript.startCapture();
      shared.done.clear();
      for (std::string& a : answers) shared.answers.push_back(std::move(a));
      shared.cv.notify_all();
      shared.cv.wait(
          lock, [this] { return shared.finished || (shared.waiting && shared.answers.empty()); });
      std::string said = setup.transcript.takeCapture();
      shared.history += said;
      done = std::move(shared.done);
      shared.done.clear();
      reply["transcript"] = said;
      reply["prompt"] = currentPrompt(shared.history);
      // Every entity a command touched is sent again as it now stands (in
      // "geometry", a blob as /api/geometry's, in base64), or named in
      // "gone" when it is no longer drawn, unless it looks as it did.
      std::set<std::string> touched;
      for (const Json& c : done)
        for (const char* list : {"modified", "erased", "added", "unerased"})
          for (const Json& h : c[list]) touched.insert(h.get<std::string>());
      if (!touched.empty()) geometry.clear();
      GeometryColumns changed;
      std::vector<std::string> gone;
      for (const std::string& h : touched) {
        AcDbObjectId id = drawnAs(setup.db, h);
        if (id.isNull()) continue;
        std::uint64_t& was = drawnHash(drawn, id);
        std::uint64_t hash = 0;
        GeometryColumns one;
        if (id.isErased() || !appendEntityGeometry(one, setup.db, id, &hash)) {
          if (was != 0) gone.push_back(id.handle().asText());
          was = 0;
          continue;
        }
        if (was == hash) continue;
        was = hash;
        appendEntityGeometry(changed, setup.db, id);
      }
      reply["geometry"] = changed.entities() ? base64(geometryBlob(changed)) : std::string();
      reply["gone"] = gone;
      reply["selection"] = previousSelection();
      reply["undo"] = undoState(setup.db);
    }
    const Json* last = done.empty() ? nullptr : &done.back();
    reply["status"] = last ? (*last)["status"] : Json("prompting");
    reply["error"] = last ? (*last)["error"] : Json("");
    reply["commands"] = done;
    return reply;
  }

  void routes() {
    http.set_payload_max_length(kMaxRequestBytes);
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      std::string given = req.has_header("X-Linmend-Token")
                              ? req.get_header_value("X-Linmend-Token")
                              : req.get_param_value("token");
      std::string why = requestRefusal(req.get_header_value("Host"), port, given, token);
      if (why.empty()) return httplib::Server::HandlerResponse::Unhandled;
      std::fprintf(setup.err, "cadhost: %s %s: %s\n", req.method.c_str(), req.path.c_str(),
                   why.c_str());
      sendError(res, given.empty() && why.find("token") != std::string::npos ? 401 : 403, why);
      return httplib::Server::HandlerResponse::Handled;
    });
    http.Get("/api/geometry", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(shared.m);
      res.set_header("Cache-Control", "no-store");
      res.set_content(currentGeometry(), "application/octet-stream");
      // For the bench: what making the blob took, when it was made.
      res.set_header("X-Linmend-Made-Ms", std::to_string(geometryMs));
    });
    http.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(shared.m);
      Json j;
      j["drawing"] = fs::path(setup.drawing).filename().string();
      // Save as names a file of this folder: the page gives SAVEAS the whole path.
      std::error_code ec;
      j["folder"] = fs::weakly_canonical(fs::absolute(setup.drawing).parent_path(), ec).string();
      j["transcript"] = shared.history;
      j["script"] = shared.script;
      j["prompt"] = currentPrompt(shared.history);
      j["selection"] = previousSelection();
      j["undo"] = undoState(setup.db);
      res.set_content(j.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
    });
    http.Post("/api/command", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.body.empty()) return sendError(res, 400, "no command line in the request");
      if (req.body.find('\0') != std::string::npos)
        return sendError(res, 400, "a command line holds no NUL character");
      Json reply = commandReply(req.body);
      if (reply.contains("refused")) {
        std::fprintf(setup.err, "cadhost: POST /api/command: %s\n",
                     reply["refused"].get<std::string>().c_str());
        return sendError(res, 403, reply["refused"].get<std::string>());
      }
      if (reply.contains("error") && !reply.contains("status"))
        return sendError(res, 503, reply["error"].get<std::string>());
      res.set_content(reply.dump(-1, ' ', false, Json::error_handler_t::replace),
                      "application/json");
    });
    http.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::string name = req.path == "/" ? "/index.html" : req.path;
      auto it = files.find(name);
      if (it == files.end()) return sendError(res, 404, "not one of the page's files: " + req.path);
      std::string body = it->second;
      if (name == "/index.html") {
        // The page keeps the token for its own requests.
        for (std::size_t at; (at = body.find("@TOKEN@")) != std::string::npos;)
          body.replace(at, 7, token);
      }
      res.set_header("Cache-Control", "no-store");
      res.set_content(body, contentType(name));
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.body.empty())
        sendError(res, res.status,
                  "malformed request (HTTP status " + std::to_string(res.status) + ")");
    });
  }
};

// Blocks SIGINT and SIGTERM in every thread started from now on; one thread
// waits for them and stops the server.
struct StopSignals {
  sigset_t set, old;
  StopSignals() {
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, &old);
  }
  ~StopSignals() {
    // A signal that came while stopping is taken, not left pending.
    timespec none{0, 0};
    while (sigtimedwait(&set, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
};

}  // namespace

int serveDrawing(const ServeSetup& setup) {
  StopSignals signals;
  Server server(setup);
  // A refused SAVEAS writes nothing; QSAVE goes to the drawing's own file.
  std::string drawing = setup.drawing;
  hostSetSaveRefusal([drawing](const std::string& path) { return saveRefusal(drawing, path); });
  server.routes();
  if (setup.port == 0) {
    server.port = server.http.bind_to_any_port("127.0.0.1");
  } else if (server.http.bind_to_port("127.0.0.1", setup.port)) {
    server.port = setup.port;
  }
  if (server.port <= 0) {
    std::fprintf(setup.err, "cadhost: cannot serve on 127.0.0.1:%d\n", setup.port);
    hostSetSaveRefusal(nullptr);
    return kExitCannotWrite;
  }
  if (server.files.count("/index.html") == 0)
    std::fprintf(setup.err, "cadhost: warning: the page's files are missing from %s\n",
                 pageFolder().c_str());
  server.currentGeometry();
  std::fprintf(setup.out, "cadhost: serving %s at http://127.0.0.1:%d/?token=%s (Ctrl-C stops)\n",
               setup.drawing.c_str(), server.port, server.token.c_str());
  std::fflush(setup.out);

  server.shared.history = setup.greeting;
  setup.transcript.startCapture();
  std::thread commands(commandLoop, std::ref(server.shared), std::ref(setup.db),
                       std::ref(setup.transcript));
  {
    // The first prompt belongs to the history.
    std::unique_lock<std::mutex> lock(server.shared.m);
    server.shared.cv.wait(lock, [&] { return server.shared.waiting || server.shared.finished; });
    server.shared.history += setup.transcript.takeCapture();
  }
  std::atomic<bool> listening{true};
  std::thread stopper([&] {
    timespec step{0, 100 * 1000 * 1000};
    while (listening) {
      int sig = sigtimedwait(&signals.set, nullptr, &step);
      bool quit;
      {
        std::lock_guard<std::mutex> lock(server.shared.m);
        quit = server.shared.quit;
      }
      if (sig > 0 || quit) {
        server.http.stop();
        return;
      }
    }
  });
  server.http.listen_after_bind();
  listening = false;
  stopper.join();
  {
    std::lock_guard<std::mutex> lock(server.shared.m);
    server.shared.stopping = true;
    server.shared.cv.notify_all();
  }
  commands.join();
  hostSetSaveRefusal(nullptr);
  std::fprintf(setup.out, "\ncadhost: stopped serving %s\n", setup.drawing.c_str());
  return kExitOk;
}
