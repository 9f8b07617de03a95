#include "app/desktop/SingleInstance.h"

#include "desktop/Starting.h"
#include "support/Environment.h"
#include "support/EventLoop.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <list>
#include <map>
#include <set>
#include <span>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fetra::test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Start = SingleInstance::Start;

constexpr uid_t stranger = 65534;

/// Sends what the test says, while events run.
class Client : public QLocalSocket {
public:
    explicit Client(const QString& path, const QByteArray& content = {}) {
        connectToServer(path);
        if (!content.isEmpty())
            write(content);
    }
    [[nodiscard]] bool isConnected() const { return state() == ConnectedState; }
    /// Whether the other side hangs up.
    [[nodiscard]] bool ends() {
        return runUntil([&] { return !isConnected(); });
    }
};

class SingleInstanceTest : public ::testing::Test {
protected:
    [[nodiscard]] QString runtime() const { return folder_.path(); }
    [[nodiscard]] QString socket() const { return folder_.path(u"fetra/instance.socket"_s); }

    /// Makes this process the first instance.
    void beFirst(const SingleInstance::Limits& limits) {
        instance_ = std::make_unique<SingleInstance>(runtime(), limits);
        QObject::connect(instance_.get(), &SingleInstance::received, instance_.get(),
                         [this](const Handover& handover) { heard_.append(handover); });
        ASSERT_EQ(instance_->start({}), Start::first);
    }

    TempFolder folder_;
    std::unique_ptr<SingleInstance> instance_;
    QList<Handover> heard_;
};

TEST_F(SingleInstanceTest, TheFirstHearsExactlyWhatALaterStartWasAsked) {
    const TempFolder elsewhere;
    const QUrl there = QUrl::fromLocalFile(elsewhere.write(u"is:a file.torrent"_s, "x"));
    Starting first(runtime(), {.arguments = {u"https://own.example/"_s}});
    ASSERT_EQ(first.line(), "first");
    const QString magnet = u"magnet:?xt=urn:btih:abc&dn=a%20b%26c"_s;
    const QString secret = u"https://user:pass@a.example/%2F?q=%C3%BC#f"_s;
    const QString file = u"sub/100% \"ü\" \u6f22#?.torrent"_s;
    Starting second(runtime(), {.arguments = {magnet, secret, file, u"is:a file.torrent"_s},
                                .workingFolder = elsewhere.path(),
                                .token = u"token-1"_s});
    EXPECT_EQ(second.line(), "handedOver");
    EXPECT_EQ(
        Handover::parse(first.line()),
        (Handover{.opened = {QUrl(magnet), QUrl(secret), QUrl::fromLocalFile(elsewhere.path(file)), there},
                  .activationToken = u"token-1"_s}));
    // What a crash leaves is in nobody's way.
    first.send(SIGKILL);
    ASSERT_EQ(first.line(), "");
    ASSERT_TRUE(folder_.contains(u"fetra/instance.socket"_s));
    EXPECT_EQ(Starting(runtime()).line(), "first");
}

TEST_F(SingleInstanceTest, SendsAWholeLargeMessageAndRefusesAnEvenLargerOne) {
    ASSERT_NO_FATAL_FAILURE(beFirst({}));
    for (const auto& [count, answer] :
         {std::pair(1000, "handedOver"), {Handover::maxOpened + 1, "tooLarge"}}) {
        Starting second(runtime(),
                        {.arguments = QStringList(count, u"a:"_s + QString(1'000'000 / count, u'x'))});
        EXPECT_EQ(second.line(), answer);
    }
    ASSERT_EQ(heard_.size(), 1);
    EXPECT_EQ(heard_[0].opened, QList<QUrl>(1000, QUrl(u"a:"_s + QString(1000, u'x'))));
}

TEST_F(SingleInstanceTest, FoldersThatOthersMayTouchAreNotUsed) {
    const struct {
        const char* what;
        const char* preparation; ///< by a shell, of the folder `run`
        Start start = Start::unguarded;
    } cases[] = {
        {"private", "true", Start::first},
        {"missing", "rmdir run"},
        {"others write", "chmod 777 run"},
        {"the group reads", "chmod 740 run"},
        {"a link to a private one", "mv run real && ln -s real run", Start::first},
        {"ours within is open", "mkdir -m 770 run/fetra"},
        {"ours within is a link", "mkdir -m 700 run/other && ln -s other run/fetra"},
        {"ours within is a file", "touch run/fetra && chmod 700 run/fetra"},
        {"the lock is a link", "mkdir -m 700 run/fetra && ln -s ../lock run/fetra/instance.lock"},
        {"a folder has the socket's name", "mkdir -m 700 run/fetra run/fetra/instance.socket"},
        {"no socket has such a long name", "mv run $(printf %0100d 0) && ln -s 0* run"},
        {"somebody else's", "chown 65534 run"},
    };
    // Only root can give things to others.
    for (const auto& [what, preparation, expected] :
         std::span(cases).first(std::size(cases) - (::geteuid() != 0 ? 1 : 0))) {
        SCOPED_TRACE(what);
        const TempFolder folder;
        const Environment session("XDG_RUNTIME_DIR", QFile::encodeName(folder.path(u"run"_s)));
        const QByteArray shell = "cd " + QFile::encodeName(folder.path()) + " && mkdir -m 700 run && ";
        ASSERT_EQ(std::system((shell + preparation).constData()), 0);
        const mode_t before = ::umask(0);
        auto instance = std::make_unique<SingleInstance>();
        EXPECT_EQ(instance->start({}), expected);
        ::umask(before);
        if (expected != Start::first)
            continue;
        EXPECT_EQ(folder.mode(u"run/fetra"_s), 0700U);
        // Sticky, for runtime folders are cleaned.
        EXPECT_EQ(folder.mode(u"run/fetra/instance.socket"_s), 01700U);
        EXPECT_EQ(folder.mode(u"run/fetra/instance.lock"_s), 01600U);
        instance.reset();
        EXPECT_EQ(folder.names(u"run/fetra"_s), QStringList{u"instance.lock"_s});
    }
    const Environment session("XDG_RUNTIME_DIR", ".");
    EXPECT_EQ(SingleInstance::runtimeFolder(), QString()) << "a relative name is none";
}

TEST_F(SingleInstanceTest, OfManyStartsAtOnceExactlyOneIsFirst) {
    constexpr int starts = 8;
    for (int round = 0; round < 4; ++round) {
        std::list<Starting> racing;
        for (int i = 0; i < starts; ++i)
            racing.emplace_back(runtime(), Starting::Setup{.arguments = {u"a:%1"_s.arg(i)}});
        std::map<QByteArray, int> said;
        Starting* first = nullptr;
        for (Starting& start : racing) {
            const QByteArray line = start.line();
            ++said[line];
            if (line == "first")
                first = &start;
        }
        ASSERT_EQ(said, (std::map<QByteArray, int>{{"first", 1}, {"handedOver", starts - 1}})) << round;
        std::set<QByteArray> heard;
        for (int i = 1; i < starts; ++i)
            heard.insert(first->line());
        EXPECT_EQ(heard.size(), starts - 1U) << "each is heard once";
        EXPECT_EQ(Starting(runtime()).line(), "handedOver") << "the winner's socket is still there";
    }
}

TEST_F(SingleInstanceTest, AHangingFirstCostsABoundedWait) {
    Starting first(runtime());
    ASSERT_EQ(first.line(), "first");
    first.send(SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    const Starting::Setup givesUp{.arguments = {u"https://given-up.example/"_s}, .answerWithin = 500};
    EXPECT_EQ(Starting(runtime(), givesUp).line(), "notTaken");
    EXPECT_GE(clock.elapsed(), 500);
    first.send(SIGCONT);
    EXPECT_EQ(Starting(runtime(), {.arguments = {u"https://new.example/"_s}}).line(), "handedOver");
    EXPECT_EQ(Handover::parse(first.line()), (Handover{.opened = {QUrl(u"https://new.example/"_s)}}))
        << "nothing of those who gave up";
}

TEST_F(SingleInstanceTest, AStartWhileTheFirstOneDoesNotListenWaitsForItsEndOrForItsEar) {
    beFirst({});
    for (const bool ends : {false, true}) {
        Client early(socket());
        ASSERT_TRUE(runUntil([&] { return early.isConnected(); }));
        instance_->setListening(false);
        EXPECT_TRUE(early.ends());
        heard_.clear();
        Starting next(runtime());
        EXPECT_FALSE(eventually(300ms, [&] {
            QCoreApplication::processEvents();
            return !heard_.isEmpty();
        }));
        if (ends)
            instance_.reset();
        else
            instance_->setListening(true);
        EXPECT_EQ(next.line(), ends ? "first" : "handedOver");
        EXPECT_EQ(heard_.size(), ends ? 0 : 1);
    }
}

TEST_F(SingleInstanceTest, ClientsThatSendNoMessageAreDroppedWithoutAnAnswer) {
    const QByteArray good = Handover{.opened = {QUrl(u"https://a.example/"_s)}}.encoded();
    ASSERT_NO_FATAL_FAILURE(beFirst({.messageWithin = 1h}));
    for (const QByteArray& content : {"\n" + good + "\n", QByteArray("\x00\xff{]\n", 5),
                                      QByteArray(Handover::maxMessageBytes, ' ') + good + '\n',
                                      QByteArray(4 * Handover::maxMessageBytes, 'x')}) {
        Client client(socket(), content);
        ASSERT_TRUE(client.ends()) << content.left(9).toStdString();
        EXPECT_EQ(client.readAll(), "");
    }
    instance_.reset();
    ASSERT_NO_FATAL_FAILURE(beFirst({.messageWithin = 250ms}));
    Client slow(socket(), good);
    EXPECT_TRUE(slow.ends()) << "it has had its time";
    EXPECT_TRUE(heard_.isEmpty());
    Client honest(socket(), good + '\n');
    ASSERT_TRUE(honest.ends());
    EXPECT_EQ(honest.readAll(), "taken\n");
    EXPECT_EQ(heard_.size(), 1);
}

TEST_F(SingleInstanceTest, AnyNumberOfSilentClientsKeepsNobodyOut) {
    ASSERT_NO_FATAL_FAILURE(beFirst({.messageWithin = 1h, .maxClients = 4}));
    std::list<Client> silent;
    for (int i = 0; i < 40; ++i) {
        silent.emplace_back(socket());
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(runUntil([&] { return std::ranges::count_if(silent, &Client::isConnected) == 4; }));
    EXPECT_EQ(Starting(runtime()).line(), "handedOver");
    EXPECT_EQ(heard_.size(), 1);
}

TEST_F(SingleInstanceTest, StrangersAreNeitherHeardNorToldAnything) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "takes a second user";
    // In a child of another user; its exit status counts.
    const auto asStranger = [](const std::function<bool()>& program) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(20);
            ::_exit(::setuid(stranger) == 0 && program() ? 0 : 1);
        }
        return child;
    };
    const auto endsWell = [](pid_t child) {
        int status = -1;
        return runUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }) && status == 0;
    };
    const auto hears = [](QLocalSocket& connection) { return connection.waitForReadyRead(5000); };
    {
        // Holds the lock and the socket, as an instance that has not come to answer.
        ASSERT_EQ(::mkdir(QFile::encodeName(folder_.path(u"fetra"_s)), 0700), 0);
        const auto lock = PosixFile::open(folder_.path(u"fetra/instance.lock"_s), O_RDWR | O_CREAT, 0600);
        QLocalServer server;
        ASSERT_TRUE(::flock(lock.number(), LOCK_EX) == 0 && server.listen(socket()));
        const pid_t child = asStranger([&] {
            // From now on its credentials are those of the socket.
            return ::listen(static_cast<int>(server.socketDescriptor()), 1) == 0 && ::raise(SIGSTOP) == 0 &&
                   server.waitForNewConnection(10'000) && !hears(*server.nextPendingConnection());
        });
        ASSERT_EQ(::waitpid(child, nullptr, WUNTRACED), child);
        ::kill(child, SIGCONT);
        SingleInstance second(runtime(), {.answerWithin = 300ms});
        EXPECT_EQ(second.start({}), Start::notTaken);
        server.close();
        EXPECT_TRUE(endsWell(child)) << "it was sent something";
    }
    ASSERT_NO_FATAL_FAILURE(beFirst({}));
    for (const QString& path : {runtime(), runtime() + u"/fetra"_s, socket()})
        ASSERT_EQ(::chmod(QFile::encodeName(path), 0777), 0);
    EXPECT_TRUE(endsWell(asStranger([&] {
        Client client(socket(), Handover{}.encoded() + '\n');
        return client.isConnected() && !hears(client);
    }))) << "even when all doors are open";
    EXPECT_TRUE(heard_.isEmpty());
}

} // namespace
} // namespace fetra::test
