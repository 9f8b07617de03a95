#include "helpers/host/HostMessage.h"

#include "system/PosixError.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

namespace fetra::host {
namespace {

using namespace Qt::StringLiterals;

TEST(HostMessageTest, KeepsWhatItIsAskedToAndRefusesTheRest) {
    const QUrl url(u"https://a.test/f"_s);
    const std::vector<std::pair<QByteArray, std::optional<CaptureJob>>> cases{
        {R"({"url":"https://a.test/f","cookie":"k=v","referrer":"r","userAgent":"u","filename":"a b..iso"})",
         CaptureJob{url, u"k=v"_s, u"r"_s, u"u"_s, {}, u"a b..iso"_s}},
        {R"({"url":"https://a.test/f","directory":"/etc"})", CaptureJob{url}},
        {R"({"url":"magnet:?xt=urn:btih:00"})", CaptureJob{QUrl(u"magnet:?xt=urn:btih:00"_s)}},
        {R"(["https://a.test/f"])", {}},
        {R"({"url":"file:///etc/passwd"})", {}},
        {R"({"url":"https:///f"})", {}},
        {R"({"url":"https://a.test/f","filename":"../.bashrc"})", {}},
        {R"({"url":"https://a.test/f","filename":"a\\b"})", {}},
        {R"({"url":"https://a.test/f","filename":".."})", {}},
        {R"({"url":"https://a.test/)" + QByteArray(65'536, 'f') + R"("})", {}},
    };
    for (const auto& [message, expected] : cases) {
        SCOPED_TRACE(message.first(std::min<qsizetype>(message.size(), 80)).toStdString());
        std::optional<CaptureJob> kept;
        const QByteArray reply = HostMessage::reply({.isValid = true, .content = message},
                                                    [&](const CaptureJob& job) { kept = job; });
        EXPECT_EQ(kept, expected);
        const QJsonObject answer = QJsonDocument::fromJson(reply).object();
        EXPECT_EQ(answer.value(u"ok"_s), QJsonValue(expected.has_value()));
        EXPECT_EQ(answer.value(u"error"_s).toString().isEmpty(), expected.has_value());
    }
}

TEST(HostMessageTest, AJobThatCouldNotBeKeptIsAnErrorThatNamesTheReasonAndNoSecret) {
    const QByteArray message = R"({"url":"https://user:pass@a.test/f","cookie":"secret"})";
    const QByteArray reply = HostMessage::reply({.isValid = true, .content = message},
                                                [](const CaptureJob&) { throw PosixError(ENOSPC); });
    EXPECT_EQ(reply,
              R"({"error":"The download could not be handed over: No space left on device.","ok":false})");
}

} // namespace
} // namespace fetra::host
