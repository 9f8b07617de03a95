#include "links/LinkParser.h"

#include "system/AbsoluteURL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace fetra {
namespace {

using namespace Qt::StringLiterals;

/// A text, and the absolute strings of its links, in order, with a space between them.
using Case = std::pair<QString, QString>;

std::string linksIn(const QString& text) {
    QStringList links;
    for (const QUrl& url : LinkParser::extract(text))
        links += absoluteString(url);
    return links.join(u' ').toStdString();
}

void expectLinks(const std::vector<Case>& cases) {
    for (const auto& [text, links] : cases)
        EXPECT_EQ(linksIn(text), links.toStdString()) << qPrintable(text);
}

TEST(LinkParserTest, FindsWhatAReaderWouldClickOn) {
    // clang-format off
    expectLinks({
        // Prose and mail
        {u"Get it at http://x.org/a.zip."_s, u"http://x.org/a.zip"_s},
        {u"Is it http://x.org/a?q=1?! No: http://x.org/b; or http://x.org/c, then"_s, u"http://x.org/a?q=1 http://x.org/b http://x.org/c"_s},
        {u"(see https://x.org/a) or [https://x.org/b] or {https://x.org/c}."_s, u"https://x.org/a https://x.org/b https://x.org/c"_s},
        {u"He said \"https://x.org/a\", “https://x.org/b” and ‘https://x.org/c’."_s, u"https://x.org/a https://x.org/b https://x.org/c"_s},
        {u"> quoted <https://x.org/a?b=1>\r\n>> www.x.org\r\n"_s, u"https://x.org/a?b=1 http://www.x.org"_s},
        {u"write to me@example.com or first.me+tag@mail.example.com, not @example.com"_s, u""_s},
        {u"john.doe.io@example.com john.co%a&b.io@example.com"_s, u""_s},
        {u"ftp://x.org/a?b=www.x.org file:///srv/www.x.org ssh://me@x.org shttp://x.org git+https://x.org/a"_s, u""_s},
        {u"Here.http://x.org/a—then…http://x.org/b…"_s, u"http://x.org/a http://x.org/b"_s},
        {u"http://http://x.org and http:// and https://? and http://.x"_s, u"http://x.org"_s},
        {u"https://x.org/a,https://x.org/b;https://x.org/c|https://x.org/d"_s, u"https://x.org/a https://x.org/b https://x.org/c https://x.org/d"_s},
        {u"https://web.x.org/2020/http://y.org/a https://x.org/?u=https://y.org/"_s, u"https://web.x.org/2020/http://y.org/a https://x.org/?u=https://y.org/"_s},
        // Parts of an address
        {u"http://localhost:3000/ http://nas/share http://my_host.x.org/a"_s, u"http://localhost:3000/ http://nas/share http://my_host.x.org/a"_s},
        {u"http://192.168.0.1:8080/x http://[::1]:8080/x http://[2001:db8::1]."_s, u"http://192.168.0.1:8080/x http://[::1]:8080/x http://[2001:db8::1]"_s},
        {u"http://[::1 http://[] http://[x.org] http://[::1%eth0"_s, u""_s},
        {u"https://user:pass@x.org/a https://user@x.org:81 https://user@/x"_s, u"https://user:pass@x.org/a https://user@x.org:81"_s},
        {u"http://x.org/100% http://x.org/a%20b%2Fc"_s, u"http://x.org/100%25 http://x.org/a%20b%2Fc"_s},
        {u"http://x.org/a_(b) http://x.org/a_(b)_(c). (http://x.org/(d))"_s, u"http://x.org/a_(b) http://x.org/a_(b)_(c) http://x.org/(d)"_s},
        {u"http://x.org/a(b http://x.org/?c[0]=1&d[]=[ http://x.org(see)"_s, u"http://x.org/a(b http://x.org/?c[0]=1&d[]= http://x.org"_s},
        {u"https://x.org/@me/it's https://x.org/a~b;c=$1,2!*'"_s, u"https://x.org/@me/it's https://x.org/a~b;c=$1,2!*"_s},
        {u"http://x.org./a http://y.org./ http://z.org. http://x.org:70000 http://x--y.org"_s, u"http://x.org./a http://y.org./ http://z.org http://x.org http://x--y.org"_s},
        // Chat
        // Markdown and other markup
        {u"[a](https://x.org/y_(z)) [b](https://x.org/b \"B\")[c](https://x.org/c)"_s, u"https://x.org/y_(z) https://x.org/b https://x.org/c"_s},
        {u"**https://x.org/a** _https://x.org/b_ ~~https://x.org/c~~ *x.org*"_s, u"https://x.org/a https://x.org/b https://x.org/c http://x.org"_s},
        {u"{\"url\": \"https://x.org/a\", 'b': 'https://x.org/b', \"c\": \"https://x.org/c\\n\"}"_s, u"https://x.org/a https://x.org/b https://x.org/c"_s},
        // HTML
        {u"<a href=\"https://x.org/?a=1&amp;b=2\">https://x.org/</a>"_s, u"https://x.org/?a=1&b=2 https://x.org/"_s},
        {u"href=&quot;https://x.org/a&quot; &lt;https://x.org/b&gt; https://x.org/c&nbsp;d"_s, u"https://x.org/a https://x.org/b https://x.org/c"_s},
        {u"https://x.org/?a=1&lt=2&b=3&"_s, u"https://x.org/?a=1&lt=2&b=3&"_s},
        {u"<script src=//cdn.x.org/a.js></script><img src=/www.x.org/a.png>"_s, u""_s},
        // Bare hosts
        {u"example.com, example.co.uk. golang.org/dl: EXAMPLE.ORG"_s, u"http://example.com http://example.co.uk http://golang.org/dl http://example.org"_s},
        {u"www.intranet www.x.md:81 but www. or www or www..org or wwwx.invalid"_s, u"http://www.intranet http://www.x.md:81"_s},
        {u"192.168.0.1 localhost:80 nas.local/a host.internal:80/a x.invalid"_s, u""_s},
        {u"a..org a-.org .org .x.org #x.org $x.org %2Fx.org my_x.org"_s, u""_s},
        // Names of files and other things with dots
        {u"report.pdf, main.cpp and photo.jpeg; a.tar.gz node.js Makefile.am"_s, u""_s},
        {u"main.rs:12 notes.md#top notes.md? setup.py: a.zip/"_s, u"http://a.zip/"_s},
        {u"docs.rs/serde www.notes.md shop.com.pl x.sh?a=1 x.py:80/"_s, u"http://docs.rs/serde http://www.notes.md http://shop.com.pl http://x.sh?a=1 http://x.py:80/"_s},
        {u"/usr/lib/x.org docs/x.org C:\\www.x.org ../x.org ~/x.org"_s, u""_s},
        {u"It ended.So what. An M.Sc, e.g. or i.e., v1.2.3, 3.14, 10.30"_s, u""_s},
        // Beyond ASCII
        {u"「https://x.org/a」、（https://x.org/b）【www.x.org】《y.org》"_s, u"https://x.org/a https://x.org/b http://www.x.org http://y.org"_s},
        {u"下载http://x.org/a（见下文）http://x.org/b？http://x.org/c：http://x.org/d　e"_s, u"http://x.org/a http://x.org/b http://x.org/c http://x.org/d"_s},
        {u"访问x.org看看 http://y.org看看 y.org에서 例子.中国 네이버.com"_s, u"http://x.org http://y.org http://xn--fsqu00a.xn--fiqs8s http://xn--950bt9s8xi.com"_s},
        {u"http://bücher.de/ü ПРИМЕР.РФ см.пример.рф/а, http://例え.jp"_s, u"http://xn--bcher-kva.de/%C3%BC http://xn--e1afmkfd.xn--p1ai http://xn--l1aj.xn--e1afmkfd.xn--p1ai/%D0%B0 http://xn--r8jz45g.jp"_s},
        {u"http://x.org/A–B_law – http://x.org/c– ссылкаhttp://x.org/d"_s, u"http://x.org/A%E2%80%93B_law http://x.org/c http://x.org/d"_s},
        {u"https://x.org/a👍 👉https://x.org/b👈 https://x.org/c→ «https://x.org/d»"_s, u"https://x.org/a https://x.org/b https://x.org/c https://x.org/d"_s},
        {u"https://x.org/\u200bhidden \ufeffhttps://x.org/a\u200e\u202e https://x.org/b\u2028c"_s, u"https://x.org/ https://x.org/a https://x.org/b"_s},
    });
    // clang-format on
}

TEST(LinkParserTest, MagnetsComeFirstAndEachLinkOnce) {
    expectLinks({
        {u""_s, u""_s},
        {u"https://x.org/a magnet:?xt=1 x.org magnet:?xt=2"_s,
         u"magnet:?xt=1 magnet:?xt=2 https://x.org/a http://x.org"_s},
        {u"https://x.org/a https://x.org/a https://x.org/A HTTPS://X.org/a"_s,
         u"https://x.org/a https://x.org/A"_s},
        {u"x.org http://x.org https://x.org http://x.org/"_s, u"http://x.org https://x.org http://x.org/"_s},
        {u"http://é.org http://é.org http://xn--9ca.org"_s, u"http://xn--9ca.org"_s},
        {u"magnet:?xt=a magnet:?xt=A magnet:?xt=a MAGNET:?xt=a"_s, u"magnet:?xt=a magnet:?xt=A"_s},
        {u"<magnet:?a=1> \"magnet:?b=2\" 'magnet:?c=3' magnet:?d=4.\u3000e"_s,
         u"magnet:?a=1 magnet:?b=2 magnet:?c=3 magnet:?d=4."_s},
        {u"magnet:?xt=1&tr=http://x.org/a&dn=www.x.org magnet: magnet:? xmagnet:x.org"_s,
         u"magnet:?xt=1&tr=http://x.org/a&dn=www.x.org http://x.org"_s},
    });
    const QString half(QChar(u'\xd83d'));
    EXPECT_EQ(linksIn(half + u" magnet:?a=1 http://x.org/a"_s + half), "magnet:?a=1 http://x.org/a");
}

/// The best of three runs: what a busy machine does to the others tells nothing.
double cpuSeconds(const QString& text) {
    std::clock_t best = std::numeric_limits<std::clock_t>::max();
    for (int run = 0; run < 3; ++run) {
        const std::clock_t begun = std::clock();
        static_cast<void>(LinkParser::extract(text));
        best = std::min(best, std::clock() - begun);
    }
    return static_cast<double>(best) / CLOCKS_PER_SEC;
}

TEST(LinkParserTest, TakesLinearTime) {
    constexpr qsizetype units = 65'536;
    for (const QString& part :
         {u"www."_s,   u"("_s,       u"http://"_s, u"a."_s,        u"magnet:?"_s,   u"magnet:"_s,
          u"a.co+"_s,  u"a-"_s,      u"-"_s,       u"http://a@"_s, u"http://[a:"_s, u"http://a("_s,
          u",http:"_s, u"a:80"_s,    u"字a."_s,    u"a://"_s,      u"%"_s,          u"mailto:"_s,
          u"&amp"_s,   u"x.org/."_s, u"a@"_s,      u"_"_s,         u"http:// "_s,   u"\u0301"_s}) {
        const QString text = part.repeated(units / part.size());
        // Four times the text: 4 when linear, 16 when quadratic.
        EXPECT_LT(cpuSeconds(text.repeated(4)), 10 * cpuSeconds(text) + 0.002) << qPrintable(part);
    }
}

} // namespace
} // namespace fetra
