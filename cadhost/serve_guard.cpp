// What a request to the served page must show before it runs anything.
#include <cctype>
#include <filesystem>
#include <random>

#include "cadhost/serve.h"

namespace fs = std::filesystem;

// Checks the Host header first, then that a token is present, then its value. The first failure
// gives the refusal text, and an empty string means the request may go on.
std::string requestRefusal(const std::string& host, int port, const std::string& token,
                           const std::string& expectedToken) {
  const std::string p = ":" + std::to_string(port);
  if (host != "127.0.0.1" + p && host != "localhost" + p)
    return "refused: the Host header \"" + host + "\" is not this server's address 127.0.0.1" + p;
  if (token.empty())
    return "refused: the request carries no token (open the address cadhost printed)";
  // Compared whole, without stopping at the first difference.
  bool same = token.size() == expectedToken.size();
  unsigned diff = 0;
  // A length mismatch skips the loop, which keeps expectedToken[i] in range. Otherwise differing
  // bits gather in diff, which stays 0 only for equal tokens.
  for (std::size_t i = 0; same && i < token.size(); ++i)
    diff |= static_cast<unsigned>(token[i] ^ expectedToken[i]);
  if (!same || diff != 0) return "refused: wrong token";
  return {};
}

// Returns an empty string when target lies directly in the drawing's folder. Both folders are made
// absolute and canonical first, so ".." and symbolic links in them are resolved before the
// comparison: for /d/a.dxf, /d/sub/../b.dxf passes and /d/sub/b.dxf does not.
std::string saveRefusal(const std::string& drawing, const std::string& target) {
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(fs::absolute(drawing).parent_path(), ec);
  if (ec) return "refused: the drawing's folder cannot be found";
  fs::path t = fs::absolute(target, ec);
  if (ec || !t.has_filename() || t.filename() == "." || t.filename() == "..")
    return "refused: \"" + target + "\" names no file";
  fs::path where = fs::weakly_canonical(t.parent_path(), ec);
  if (ec || where != folder)
    return "refused: the page saves only into the drawing's folder " + folder.string() +
           ", not \"" + target + "\"";
  return {};
}

std::string requestSaveRefusal(const std::vector<std::string>& answers, bool atSaveAsPrompt,
                               const std::string& drawing) {
  auto isSaveAs = [](std::string a) {
    // For an answer of only "_" and ".", the search gives npos and the whole string is erased.
    a.erase(0, a.find_first_not_of("_."));
    for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return a == "SAVEAS";
  };
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // A file name is the answer right after SAVEAS, or the first one when that prompt is already
    // open: in {"_.saveas", "b.dxf"}, "b.dxf" is checked.
    bool file = (i == 0 && atSaveAsPrompt) || (i > 0 && isSaveAs(answers[i - 1]));
    if (!file || answers[i].empty() || answers[i] == "^C") continue;
    std::string why = saveRefusal(drawing, answers[i]);
    if (!why.empty()) return why + " (nothing of the request was run)";
  }
  return {};
}

std::string newServeToken() {
  std::random_device random;  // the system's random source
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    unsigned v = random();
    // Each draw gives its low 16 bits, lowest digit first (0x1a2b adds "b2a1"), so the token has
    // 32 hex digits.
    for (int j = 0; j < 4; ++j, v >>= 4) token += kHex[v & 15];
  }
  return token;
}
