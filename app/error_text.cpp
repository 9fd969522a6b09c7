#include "error_text.h"

#include <algorithm>
#include <utility>

#include "catalog.h"
#include "display_text.h"

namespace toolcatalog {

namespace {

std::string Sentence(const CInternetException& error) {
  switch (error.Failure()) {
    case FetchFailure::kAddress:
      return "这个地址无法打开。";
    case FetchFailure::kResolve:
      return "找不到这个网站：主机名无法解析。";
    case FetchFailure::kProxy:
      return "无法使用代理服务器：代理的设置有误，或者找不到代理服务器。";
    case FetchFailure::kConnect:
      return "无法连接到这个网站。";
    case FetchFailure::kTimeout:
      return "网站没有及时回应，或者传输停滞了。";
    case FetchFailure::kRedirects:
      return "网页重定向的次数太多。";
    case FetchFailure::kOffSite:
      return "网页被重定向到目录网站以外的地址，已拒绝打开。";
    case FetchFailure::kDowngrade:
      return "网页从加密的 https 被重定向到不加密的 http，已拒绝打开。";
    case FetchFailure::kTooLarge:
      return "网页太大，超过了允许的上限。";
    case FetchFailure::kHttpStatus:
      return "网站返回了错误状态（HTTP " + std::to_string(error.ErrorCode()) + "）。";
    case FetchFailure::kCertificate:
      return "无法建立安全连接：证书有问题。";
    case FetchFailure::kBrokenReply:
      return "网站的回答不完整或无法识别。";
    case FetchFailure::kOther:
      break;
  }
  return "无法取得网页。";
}

// The box grows as wide as its longest line, and breaks lines only at blanks: an address or a
// reason of thousands of characters with no blank made it wider than the screen. They are cut
// shorter than a row is drawn, and a run of more than kLineCharacters characters without a blank
// is broken there.
constexpr std::size_t kShownCharacters = 300;
constexpr std::size_t kLineCharacters = 64;

std::string Wrapped(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / kLineCharacters);
  std::size_t run = 0;  // characters since the last blank or line break
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (text[i] == ' ' || text[i] == '\n') {
      run = 0;
    } else if ((byte & 0xC0) != 0x80) {  // the first byte of a character
      if (run == kLineCharacters) {
        out += '\n';
        run = 0;
      }
      ++run;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::string ErrorBoxText(const CInternetException& error, const std::string& charset) {
  DisplayLimits limits;
  limits.characters = kShownCharacters;
  return Sentence(error) + "\n" +
         Wrapped(DisplayText(error.Url(), charset, DisplayColumn::kAddress, limits)) + "\n" +
         Wrapped(DisplayText(error.Reason(), "UTF-8", DisplayColumn::kAddress, limits));
}

std::string SearchFailureText(const std::vector<FailedKind>& failed, const std::string& charset) {
  std::string text;
  if (failed.size() <= kFailuresInFull) {
    for (const FailedKind& f : failed) {
      text += (text.empty() ? "" : "\n\n") + std::string(kCategories[f.kind].label) + "：" +
              ErrorBoxText(f.error, charset);
    }
    return text;
  }
  // Past a few, a tooltip of every reason would outgrow the screen: the kinds are grouped by
  // what went wrong, a sentence and the kinds' labels each, in the order they first failed.
  std::vector<std::pair<std::string, std::string>> groups;
  for (const FailedKind& f : failed) {
    const std::string sentence = Sentence(f.error);
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == sentence; });
    if (group == groups.end()) {
      groups.emplace_back(sentence, std::string(kCategories[f.kind].label));
    } else {
      group->second += "、" + std::string(kCategories[f.kind].label);
    }
  }
  for (const auto& [sentence, kinds] : groups) {
    text += (text.empty() ? "" : "\n") + sentence + "\n" + Wrapped(kinds);
  }
  return text;
}

}  // namespace toolcatalog
