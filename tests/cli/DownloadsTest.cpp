// The real program with several downloads, with a state file, and beside the application.

#include "browser/CaptureJob.h"
#include "cli/FetraRun.h"
#include "manager/StateFile.h"
#include "support/FileScript.h"
#include "support/Routes.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>

#include <csignal>

namespace fetra::test {
namespace {

using namespace Qt::StringLiterals;

constexpr qint64 size = 300'000;
constexpr int count = 5;

class DownloadsTest : public ::testing::Test {
protected:
    DownloadsTest() {
        for (int i = 0; i < count; ++i)
            files_.push_back(ServerFile::ofSize(size, quint64(i) + 1));
    }
    /// Files f0.bin to f4.bin, which take about `seconds` each.
    void serveFiles(double seconds) {
        std::map<QByteArray, Handler> paths;
        for (const ServerFile& file : files_)
            paths["/f" + QByteArray::number(paths.size()) + ".bin"] =
                serve(file, {.bytesPerSecond = double(size) / seconds}, {.what = When::What::Data});
        server_.setHandler(routes(paths));
    }
    QString url(int number) const {
        return server_.url("/f" + QByteArray::number(number) + ".bin").toString();
    }
    QStringList urls() const {
        QStringList all;
        for (int i = 0; i < count; ++i)
            all += url(i);
        return all;
    }
    FetraRun start(const QStringList& arguments) const {
        return FetraRun({.arguments = arguments, .folder = folder_.path()});
    }
    /// What the state file says, "completed" for instance, in the order of the list.
    QStringList statuses() const {
        QStringList all;
        if (const auto state = StateFile(folder_.path(u"s.json"_s)).load())
            for (const DownloadRecord& record : state->items)
                all += statusText(record.status);
        return all;
    }
    void expectAllFiles() const {
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(folder_.tryRead(u"f%1.bin"_s.arg(i)) == files_[size_t(i)].content) << i;
    }

    std::vector<ServerFile> files_;
    ScriptedServer server_;
    TempFolder folder_;
};

TEST_F(DownloadsTest, EachIsFetchedOnceAndAFailureIsNamed) {
    serveFiles(0.2);
    QByteArray prose = "See also:\n";
    for (const QString& each : urls())
        prose += "* <a href=\"" + each.toUtf8() + "\">here</a>, or [there](" + each.toUtf8() + ").\n";
    folder_.write(u"links.txt"_s, prose);
    const QString missing = server_.url("/missing.bin?key=secret1").toString();
    FetraRun run = start({u"-i"_s, u"links.txt"_s, missing, url(1), u"-j2"_s, u"-x1"_s, u"-o"_s, u"."_s});
    EXPECT_EQ(run.exitStatus(), 1);
    for (const char* part : {"fetra: missing.bin: Server returned HTTP 404\n", "f3.bin: 292.97 KB in ",
                             "\n5 of 6 complete, 1 failed; 1.43 MB in "})
        EXPECT_EQ(run.errors().count(part), 1) << run.errors().constData();
    EXPECT_FALSE(run.errors().contains("secret1"));
    EXPECT_EQ(run.output().count('\n'), count) << run.output().constData();
    EXPECT_TRUE(run.output().contains(folder_.path(u"f4.bin\n"_s).toUtf8()));
    EXPECT_EQ(server_.maxSimultaneousExchanges(), 2);
    expectAllFiles();
    EXPECT_EQ(folder_.names().size(), count + 1);
}

TEST_F(DownloadsTest, EventsTellEachStoryInOrder) {
    serveFiles(0.5);
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(files_[0].content, QCryptographicHash::Sha256).toHex());
    FetraRun one = start({url(0) + u"?key=1"_s, u"--json"_s, u"-x4"_s, u"--sha256"_s, digest});
    EXPECT_EQ(one.exitStatus(), 0) << one.output().constData();
    EXPECT_TRUE(one.errors().isEmpty()) << one.errors().constData();
    const QJsonObject first = one.lines().value(0);
    EXPECT_EQ(first[u"url"], url(0) + u"?key=1"_s);
    EXPECT_EQ(first[u"total"], size);
    EXPECT_EQ(first[u"connections"], 4);
    const QJsonObject last = one.lines().last();
    EXPECT_EQ(last[u"path"], folder_.path(u"f0.bin"_s));
    EXPECT_EQ(last[u"bytes"], size);
    EXPECT_EQ(last[u"sha256"], digest);

    FetraRun run = start(urls() + QStringList{u"--json"_s, u"-j3"_s, server_.url("/none").toString()});
    EXPECT_EQ(run.exitStatus(), 1);
    // Of each identifier, the address first.
    QMap<QString, QStringList> stories;
    for (const QJsonObject& event : run.lines()) {
        QStringList& story = stories[event[u"id"].toString()];
        if (story.isEmpty())
            story += event[u"url"].toString();
        if (!story.endsWith(event[u"event"].toString()))
            story += event[u"event"].toString();
    }
    QSet<QString> addresses;
    for (const QStringList& story : stories) {
        addresses += story.first();
        const bool isThere = !story.first().endsWith("none"_L1);
        EXPECT_EQ(story.mid(1).join(u' '), isThere ? u"start progress complete"_s : u"failed"_s)
            << qPrintable(story.first());
    }
    EXPECT_EQ(stories.size(), count + 1);
    EXPECT_EQ(addresses.size(), count + 1);
}

TEST_F(DownloadsTest, OnATerminalEndedOnesScrollUpAboveTheBarsThatFit) {
    serveFiles(0.8);
    Terminal terminal(68, 4);
    FetraRun run({.arguments = urls() + QStringList{u"-j4"_s, u"-x1"_s},
                  .folder = folder_.path(),
                  .inChild = terminal.connect()});
    EXPECT_TRUE(terminal.becomes(run, [](const QStringList& lines) {
        return lines.size() == 4 && lines[0].startsWith("f0.bin"_L1) && lines[0].contains(u'█') &&
               lines[2] == "and 2 more"_L1 && lines[3].startsWith(u"0 of 5 done · 1 queued"_s);
    })) << qPrintable(terminal.lines().join(u'\n'));
    EXPECT_EQ(terminal.end(run), 0);
    const QStringList lines = terminal.lines();
    ASSERT_EQ(lines.size(), count + 1) << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(lines.filter(u".bin: 292.97 KB in "_s).size(), count);
    EXPECT_TRUE(lines.last().startsWith("5 of 5 complete; 1.43 MB in "_L1)) << qPrintable(lines.last());
    EXPECT_FALSE(terminal.wasOverrun());
}

TEST_F(DownloadsTest, AStateFileGoesOnWhereItWasLeft) {
    const QStringList state{u"--state"_s, u"s.json"_s};
    const QStringList limits{u"-x2"_s, u"-j2"_s};
    serveFiles(5);
    FetraRun first = start(urls() + state + limits);
    ASSERT_TRUE(first.runUntil(
        [&] { return statuses().count(u"downloading"_s) == 2 && server_.bodyBytesSent() > size / 5; }));
    FetraRun second = start(state);
    EXPECT_EQ(second.exitStatus(), 1);
    EXPECT_TRUE(second.errors().contains("is in use by another process")) << second.errors().constData();
    first.send(SIGINT);
    EXPECT_EQ(first.exitStatus(), 130);
    EXPECT_TRUE(first.errors().endsWith(
        "Stopped with 0 of 5 complete; fetra --state s.json goes on with the rest.\n"))
        << first.errors().constData();
    EXPECT_EQ(statuses(), QStringList(count, u"paused"_s));

    // The limit of before holds, from the first moment on, and the same links are the same downloads.
    serveFiles(0.2);
    const qint64 before = server_.bodyBytesSent();
    FetraRun third = start(QStringList{url(3), url(1)} + state);
    EXPECT_EQ(third.exitStatus(), 0) << third.errors().constData();
    EXPECT_LE(server_.maxSimultaneousExchanges(), 4);
    EXPECT_LT(server_.bodyBytesSent() - before, count * size) << "what was there was fetched again";
    EXPECT_EQ(statuses(), QStringList(count, u"completed"_s));
    expectAllFiles();

    FetraRun fourth = start(state);
    EXPECT_EQ(fourth.exitStatus(), 0);
    EXPECT_EQ(fourth.errors(), "Nothing of the list is left to download.\n");
    FetraRun again = start(state + QStringList{url(2)});
    EXPECT_EQ(again.exitStatus(), 0);
    EXPECT_EQ(again.output(), folder_.path(u"f2 (1).bin\n"_s).toUtf8());
}

TEST_F(DownloadsTest, WhatIsNoStateFileIsLeftAlone) {
    serveFiles(0.01);
    folder_.write(u"notes"_s, "{\"items\": 7");
    folder_.write(u"empty"_s, "");
    folder_.write(u"folder/file"_s, "");
    const std::pair<QStringList, int> cases[] = {
        {{u"--state"_s, u"notes"_s, url(0)}, 1},  {{u"list"_s, u"--state"_s, u"notes"_s}, 1},
        {{u"--state"_s, u"missing"_s}, 1},        {{u"list"_s, u"--state"_s, u"missing"_s}, 1},
        {{u"--state"_s, u"folder"_s, url(0)}, 2}, {{u"--state"_s, u"folder/file/s.json"_s, url(0)}, 1},
        {{u"--state"_s, u"empty"_s, url(0)}, 0},  {{u"--state"_s, u"new/s.json"_s, url(1)}, 0},
    };
    for (const auto& [arguments, status] : cases) {
        FetraRun run = start(arguments + QStringList{u"--log"_s, u"error"_s});
        EXPECT_EQ(run.exitStatus(), status) << qPrintable(arguments.join(u' '));
        EXPECT_EQ(run.errors().count('\n'), status == 0 ? 2 : 1) << run.errors().constData();
    }
    EXPECT_EQ(folder_.read(u"notes"_s), "{\"items\": 7");
    EXPECT_EQ(folder_.names(u"folder"_s), QStringList{u"file"_s});
    EXPECT_EQ(folder_.names().filter(u"f0"_s), QStringList{u"f0.bin"_s});
}

TEST_F(DownloadsTest, TheListTellsNoSecrets) {
    serveFiles(0.01);
    QUrl secret(url(0));
    secret.setUserInfo(u"me:hunter2"_s);
    FetraRun run = start({secret.toString(QUrl::FullyEncoded), server_.url("/none").toString(), u"-H"_s,
                          u"Cookie: id=hunter3"_s, u"--state"_s, u"s.json"_s});
    EXPECT_EQ(run.exitStatus(), 1);
    ASSERT_TRUE(folder_.read(u"s.json"_s).contains("hunter3"));
    FetraRun table = start({u"list"_s, u"--state"_s, u"s.json"_s});
    EXPECT_EQ(table.exitStatus(), 0);
    EXPECT_EQ(table.output(), "completed   292.97 KB  f0.bin\n"
                              "failed            0 B  none: Server returned HTTP 404\n");
    FetraRun json = start({u"list"_s, u"--json"_s, u"--state"_s, u"s.json"_s});
    EXPECT_EQ(json.exitStatus(), 0);
    ASSERT_EQ(json.lines().size(), 2);
    EXPECT_EQ(json.lines()[0][u"url"], url(0));
    EXPECT_EQ(json.lines()[1][u"errorMessage"], u"Server returned HTTP 404"_s);
    EXPECT_FALSE((run.output() + run.errors() + json.output()).contains("hunter"));

    FetraRun none = start({u"list"_s});
    EXPECT_EQ(none.exitStatus(), 1);
    EXPECT_EQ(none.errors(), "fetra: The application has no list yet.\n");
}

TEST_F(DownloadsTest, LinksAreHandedToTheApplication) {
    const QString inbox = u".local/share/Fetra/inbox"_s;
    const QString magnet = u"magnet:?xt=urn:btih:%1&dn=Some%20Film"_s.arg(QString(40, u'a'));
    folder_.write(u"local.torrent"_s, "d4:infoe");
    const QUrl secret(u"http://me:hunter2@h.example/f.zip?key=hunter2"_s);
    const QUrl torrent = QUrl::fromLocalFile(folder_.path(u"local.torrent"_s));
    const std::tuple<QStringList, CaptureJob, QString> cases[] = {
        {{secret.toString(), u"-o"_s, u"in/here"_s, u"--name"_s, u"n.zip"_s},
         {.url = secret, .directory = folder_.path(u"in/here"_s), .filename = u"n.zip"_s},
         u"http://h.example/f.zip"_s},
        {{magnet}, {.url = QUrl(magnet)}, u"Some Film"_s},
        {{u"local.torrent"_s}, {.url = torrent}, torrent.toLocalFile()},
    };
    for (const auto& [arguments, expected, shown] : cases) {
        FetraRun run = start(QStringList{u"add"_s} + arguments);
        EXPECT_EQ(run.exitStatus(), 0) << run.errors().constData();
        EXPECT_EQ(QString::fromUtf8(run.output()), u"Handed over: \"%1\"\n"_s.arg(shown));
        const QStringList jobs = folder_.names(inbox);
        ASSERT_EQ(jobs.size(), 1);
        const QString job = inbox + u'/' + jobs.first();
        EXPECT_TRUE(CaptureJob::parse(folder_.read(job)) == expected) << folder_.read(job).constData();
        QFile::remove(folder_.path(job));
    }
    EXPECT_EQ(start({u"add"_s, u"missing.torrent"_s}).exitStatus(), 2);
    EXPECT_TRUE(folder_.names(inbox).isEmpty());
}

} // namespace
} // namespace fetra::test
