#include "app/error_text.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "catalog/catalog.h"
#include "catalog/display_text.h"

namespace toolcatalog {

namespace {

// What an HTTP error status means, in a few words; empty for a status without its own words.
std::string StatusMeaning(int status) {
  switch (status) {
    case 400:
      return "网站认为请求有误";
    case 401:
    case 407:
      return "需要登录";
    case 403:
      return "网站拒绝访问这个网页";
    case 404:
    case 410:
      return "网站上没有这个网页";
    case 429:
      return "请求太频繁，网站暂时不再回答";
    case 500:
      return "网站的服务器内部出错";
    case 502:
    case 504:
      return "网站的网关没有得到回答";
    case 503:
      return "网站暂时无法提供服务";
    default:
      return status >= 500 ? "网站的服务器出错" : "";
  }
}

// "127.0.0.1:PORT" of an address on this machine's loopback, where only a catalogue server this
// machine runs can answer; empty for any other address.
std::string LoopbackPlace(std::string_view url) {
  for (const std::string_view host : {"http://127.0.0.1:", "http://localhost:", "http://[::1]:"}) {
    if (!url.starts_with(host)) continue;
    const std::string_view rest = url.substr(host.size());
    const std::size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0) return {};
    return std::string(host.substr(7)) + std::string(rest.substr(0, digits));
  }
  return {};
}

// How to get the bundled catalogue's server going, or to browse another.
constexpr const char* kStartServer =
    "请从应用程序菜单打开“工具目录”（或运行 toolcatalog-launcher），它会先为你启动目录服务器；"
    "或者在终端运行 toolcatalog-site；要浏览另一个目录网站，请用 --root 指定它。";

// The failure in a Chinese sentence of its own: the technical reason (libcurl's words, or the
// fetch's own) follows it in brackets, for the curious.
std::string Sentence(const CInternetException& error) {
  switch (error.Failure()) {
    case FetchFailure::kAddress:
      return "这个地址无法打开：它不是一个可以取得的 http 或 https 网址。";
    case FetchFailure::kResolve:
      return "找不到这个网站：主机名无法解析。请检查网址和网络连接。";
    case FetchFailure::kProxy:
      return "无法使用代理服务器：代理的设置有误，或者找不到代理服务器。";
    case FetchFailure::kConnect:
      if (const std::string place = LoopbackPlace(error.Url()); !place.empty()) {
        return "自带的目录没有在运行：" + place + " 上没有目录服务器在接听。" + kStartServer;
      }
      return "无法连接到这个网站：那个地址上没有服务器在接听。";
    case FetchFailure::kNotOwnServer:
      return "在自带目录的端口上接听的是另一个用户的程序，不是你自己的目录服务器，所以没有从它读取"
             "。" +
             std::string(kStartServer);
    case FetchFailure::kTimeout:
      return "网站没有及时回应：连接超时，或者网页长时间没有传来足够的数据。";
    case FetchFailure::kRedirects:
      return "网页重定向的次数太多，已停止跟随。";
    case FetchFailure::kOffSite:
      return "网页被重定向到目录网站以外的地址，已拒绝打开。";
    case FetchFailure::kDowngrade:
      return "网页从加密的 https 被重定向到不加密的 http，已拒绝打开。";
    case FetchFailure::kTooLarge:
      return "网页太大，超过了允许的上限，已停止读取。";
    case FetchFailure::kHttpStatus: {
      const std::string meaning = StatusMeaning(error.ErrorCode());
      return "网站返回了错误状态（HTTP " + std::to_string(error.ErrorCode()) + "）" +
             (meaning.empty() ? "" : "：" + meaning) + "。";
    }
    case FetchFailure::kCertificate:
      return "无法建立安全连接：网站的证书无法验证，或者加密握手失败。";
    case FetchFailure::kBrokenReply:
      return "网站的回答不完整，或者不是网页服务器的回答。";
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
         TechnicalDetail(error);
}

std::string TechnicalDetail(const CInternetException& error) {
  DisplayLimits limits;
  limits.characters = kShownCharacters;
  return Wrapped("（" + DisplayText(error.Reason(), "UTF-8", DisplayColumn::kAddress, limits) +
                 "）");
}

std::string SearchFailedText(const std::vector<FailedKind>& failed, const std::string& charset) {
  std::string text = failed.size() == kCategoryCount ? "搜索没有结果：所有类型的页面都未能读取。"
                                                     : "搜索没有结果：这些类型的页面都未能读取。";
  // One paragraph a kind of failure: its sentence, the kinds it struck, and the address and the
  // technical reason of the first of them (the others' differ only in the kind's page).
  struct Group {
    const CInternetException* first;
    std::string sentence;
    std::string kinds;
  };
  std::vector<Group> groups;
  for (const FailedKind& f : failed) {
    const std::string sentence = Sentence(f.error);
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const Group& g) { return g.sentence == sentence; });
    if (group == groups.end()) {
      groups.push_back({&f.error, sentence, std::string(kCategories[f.kind].label)});
    } else {
      group->kinds += "、" + std::string(kCategories[f.kind].label);
    }
  }
  DisplayLimits limits;
  limits.characters = kShownCharacters;
  for (const Group& g : groups) {
    text += "\n\n" + g.sentence + "\n" + Wrapped("类型：" + g.kinds) + "\n" +
            Wrapped(DisplayText(g.first->Url(), charset, DisplayColumn::kAddress, limits)) + "\n" +
            TechnicalDetail(*g.first);
  }
  return text;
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
