#include "helpers/host/HostMessage.h"

#include "system/PosixError.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

namespace fetra::host {
namespace {

using namespace Qt::StringLiterals;

TEST(HostMessageTest, UnderstandsMessages) {
    const QUrl url(u"https://a.test/f"_s);
    struct Case {
        const char* name;
        QByteArray message;
        /// Nothing when it is refused.
        std::optional<CaptureJob> job;
    };
    const std::vector<Case> cases{
        {"all it may say",
         R"({"url":"https://a.test/f","cookie":"k=v","referrer":"r","userAgent":"u","filename":"a b..iso"})",
         CaptureJob{url, u"k=v"_s, u"r"_s, u"u"_s, {}, u"a b..iso"_s}},
        {"no say in the folder", R"({"url":"https://a.test/f","directory":"/etc"})", CaptureJob{url}},
        {"schemes in any case", R"({"url":"HTTP://a.test"})", CaptureJob{QUrl(u"http://a.test"_s)}},
        {"a magnet link", R"({"url":"magnet:?xt=urn:btih:00"})",
         CaptureJob{QUrl(u"magnet:?xt=urn:btih:00"_s)}},
        {"not JSON", "{\"url\":", {}},
        {"an array", R"(["https://a.test/f"])", {}},
        {"no link", "{}", {}},
        {"a local file", R"({"url":"file:///etc/passwd"})", {}},
        {"no scheme", R"({"url":"//a.test/f"})", {}},
        {"no host", R"({"url":"https:///f"})", {}},
        {"a name with a folder", R"({"url":"https://a.test/f","filename":"../.bashrc"})", {}},
        {"a name with a folder elsewhere", R"({"url":"https://a.test/f","filename":"a\\b"})", {}},
        {"the folder above", R"({"url":"https://a.test/f","filename":".."})", {}},
        {"too long a text", R"({"url":"https://a.test/)" + QByteArray(65'536, 'f') + "\"}", {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        std::optional<CaptureJob> kept;
        const QByteArray reply = HostMessage::reply({.isValid = true, .content = each.message},
                                                    [&](const CaptureJob& job) { kept = job; });
        EXPECT_EQ(kept, each.job);
        const QJsonObject answer = QJsonDocument::fromJson(reply).object();
        EXPECT_EQ(answer.value(u"ok"_s), QJsonValue(each.job.has_value()));
        EXPECT_EQ(answer.value(u"error"_s).toString().isEmpty(), each.job.has_value());
    }
}

TEST(HostMessageTest, AJobThatCouldNotBeKeptIsAnErrorThatNamesTheReasonAndNoSecret) {
    const QByteArray message = R"({"url":"https://user:pass@a.test/f","cookie":"secret"})";
    const QByteArray reply = HostMessage::reply({.isValid = true, .content = message},
                                                [](const CaptureJob&) { throw PosixError(ENOSPC); });
    EXPECT_EQ(reply,
              R"({"error":"The download could not be handed over: No space left on device.","ok":false})");
}

QByteArray number(quint32 length) {
    return QByteArray(reinterpret_cast<const char*>(&length), sizeof length);
}

TEST(MessageFramesTest, FindsTheSameMessagesHoweverTheStreamIsCut) {
    // A message stands as it is, a bad length as "-".
    struct Case {
        const char* name;
        QByteArray stream;
        QByteArrayList messages;
    };
    const QByteArray longest(1'048'576, 'x');
    const std::vector<Case> cases{
        {"nothing", "", {}},
        {"one", MessageFrames::encoded("{}"), {"{}"}},
        {"three",
         MessageFrames::encoded("a") + MessageFrames::encoded("bc") + MessageFrames::encoded("d"),
         {"a", "bc", "d"}},
        {"the last one cut off",
         MessageFrames::encoded("a") + MessageFrames::encoded("bc").chopped(1),
         {"a"}},
        {"a length of nothing", number(0) + MessageFrames::encoded("a"), {"-", "a"}},
        {"the longest", MessageFrames::encoded(longest) + MessageFrames::encoded("a"), {longest, "a"}},
        {"one too long, skipped",
         MessageFrames::encoded(longest + "x") + MessageFrames::encoded("a"),
         {"-", "a"}},
        {"a wild length", number(0xffff'ffff) + MessageFrames::encoded("a"), {"-"}},
    };
    for (const Case& each : cases)
        for (const qsizetype step : {1, 3, 65'536, 4'000'000}) {
            SCOPED_TRACE(testing::Message() << each.name << ", " << step << " bytes at a time");
            MessageFrames frames;
            QByteArrayList messages;
            for (qsizetype at = 0; at < each.stream.size(); at += step) {
                frames.append(
                    QByteArrayView(each.stream).sliced(at, std::min(step, each.stream.size() - at)));
                while (const auto frame = frames.next())
                    messages += frame->isValid ? frame->content : "-";
            }
            EXPECT_TRUE(messages == each.messages) << messages.size() << " messages";
        }
}

} // namespace
} // namespace fetra::host
