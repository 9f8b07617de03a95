#include "app/desktop/Handover.h"

#include "support/Environment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace fetra::test {
namespace {

using namespace Qt::StringLiterals;

/// A message with one part replaced by another.
QByteArray messageWith(const QByteArray& part, const QByteArray& other) {
    QByteArray message = R"({"version":1,"opened":["https://a.example/x"],"activationToken":"t"})";
    EXPECT_TRUE(message.contains(part));
    return message.replace(part, other);
}

QByteArray addresses(qsizetype count) {
    return "[" + QByteArray("\"a:b\",").repeated(count).chopped(1) + "]";
}

TEST(HandoverTest, ArrivesAsItWasSent) {
    const Handover full{.opened = {QUrl(u"magnet:?xt=urn:btih:abc&dn=a%20b%26c"_s),
                                   QUrl(u"https://user:pass@a.example/%2F?q=%C3%BC#f"_s),
                                   QUrl::fromLocalFile(u"/tmp/100% \"ü\" \u6f22#?.torrent"_s)},
                        .activationToken = u"gnome-shell/app/1-2_TIME3"_s};
    for (const Handover& sent : {full, Handover{}}) {
        EXPECT_EQ(Handover::parse(sent.encoded()), sent);
        EXPECT_FALSE(sent.encoded().contains('\n'));
    }
}

TEST(HandoverTest, TakesNothingMalformedOrBeyondTheLimits) {
    const QByteArray opened = R"(["https://a.example/x"])";
    const QByteArray longest = "https://a.example/" + QByteArray(Handover::maxURLBytes - 18, 'x');
    const QByteArray longestToken(Handover::maxTokenBytes, 't');
    const struct {
        const char* what;
        QByteArray message;
        bool isTaken;
    } cases[] = {
        {"keys of a later version", messageWith("{", R"({"later":[1],)"), true},
        {"no version", messageWith("version", "other"), false},
        {"another version", messageWith("1", "2"), false},
        {"nothing opened", messageWith(opened, "[]"), true},
        {"no list", messageWith(opened, R"("https://a.example/x")"), false},
        {"an empty address", messageWith(opened, R"([""])"), false},
        {"a relative address", messageWith(opened, R"(["x/y"])"), false},
        {"half a character", messageWith("/x", R"(/\ud800)"), false},
        {"most addresses", messageWith(opened, addresses(Handover::maxOpened)), true},
        {"too many addresses", messageWith(opened, addresses(Handover::maxOpened + 1)), false},
        {"longest address", messageWith("https://a.example/x", longest), true},
        {"address too long", messageWith("https://a.example/x", longest + 'x'), false},
        {"address too long once encoded", messageWith("https://a.example/x", longest.chopped(1) + "\xc3\xbc"),
         false},
        {"no token", messageWith(R"("t")", R"("")"), true},
        {"longest token", messageWith(R"("t")", '"' + longestToken + '"'), true},
        {"token too long", messageWith(R"("t")", '"' + longestToken + "t\""), false},
        {"token with a line feed", messageWith(R"("t")", R"("t\nu")"), false},
        {"two values", messageWith("}", "}{}"), false},
        {"nothing", "", false},
        {"too long a message", messageWith("{", "{" + QByteArray(Handover::maxMessageBytes, ' ')), false},
    };
    for (const auto& [what, message, isTaken] : cases)
        EXPECT_EQ(Handover::parse(message).has_value(), isTaken) << what;
}

TEST(HandoverTest, MeansTheSameInAnotherWorkingFolder) {
    const TempFolder folder;
    folder.write(u"is:a file.torrent"_s, "");
    const auto file = [&](const QString& name) { return QUrl::fromLocalFile(folder.path(name)); };
    const QList<std::pair<QString, QUrl>> cases{
        {u"magnet:?xt=urn:btih:abc&dn=%26"_s, QUrl(u"magnet:?xt=urn:btih:abc&dn=%26"_s)},
        {u"https://a.example/x y"_s, QUrl(u"https://a.example/x%20y"_s)},
        {u"file:///tmp/x"_s, QUrl(u"file:///tmp/x"_s)},
        {u"/tmp/100%.torrent"_s, QUrl::fromLocalFile(u"/tmp/100%.torrent"_s)},
        {u"is:a file.torrent"_s, file(u"is:a file.torrent"_s)},
        {u"sub/missing.torrent"_s, file(u"sub/missing.torrent"_s)},
    };
    for (const auto& [argument, url] : cases)
        EXPECT_EQ(Handover::ofThisStart({argument}, folder.path()).opened, QList{url})
            << argument.toStdString();
    EXPECT_TRUE(Handover::ofThisStart({u""_s}, folder.path()).opened.isEmpty());
}

TEST(HandoverTest, TakesTheTokenThatTheDesktopGave) {
    const struct {
        QByteArray activation, startup;
        QString token;
    } cases[] = {
        {"", "", u""_s},          {"", "old", u"old"_s},   {"new", "old", u"new"_s},
        {"a b", "old", u"old"_s}, {"\xc3\xbc", "", u""_s}, {QByteArray(2000, 'x'), "old", u"old"_s},
    };
    for (const auto& [activation, startup, token] : cases) {
        const Environment newer("XDG_ACTIVATION_TOKEN", activation);
        const Environment older("DESKTOP_STARTUP_ID", startup);
        EXPECT_EQ(Handover::ofThisStart({}, u"/"_s).activationToken, token);
    }
}

} // namespace
} // namespace fetra::test
