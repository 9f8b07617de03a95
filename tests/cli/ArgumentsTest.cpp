#include "cli/Arguments.h"

#include <gtest/gtest.h>

namespace fetra::cli {
namespace {

using namespace Qt::StringLiterals;

ParsedArguments parsed(const QByteArray& line, char separator = ' ') {
    return parseArguments(line.split(separator));
}

/// Empty where nothing is wrong.
QString sentenceFor(const QByteArrayList& arguments) {
    const ParsedArguments result = parseArguments(arguments);
    const auto* error = std::get_if<UsageError>(&result);
    return error ? error->sentence : QString();
}

const QByteArray digest = QByteArray("0123456789abcdefABCDEF").repeated(2) + QByteArray(20, '7');

/// The command of that type that the line means; fails the test otherwise.
template <typename Request>
Request requestOf(const QByteArray& line, char separator = ' ') {
    const ParsedArguments result = parsed(line, separator);
    const auto* request = std::get_if<Request>(&result);
    EXPECT_TRUE(request) << line.constData();
    return request ? *request : Request{};
}

TEST(ArgumentsTest, EverySpellingOfTheSameDownloadReadsAlike) {
    for (const char* line : {
             "get http://h.example/f -o out -x 8 -q",
             "-x8 -oout http://h.example/f --quiet",
             "-qx8 -o out get http://h.example/f",
             "--connections=8 --output=out --quiet http://h.example/f",
             "--output out --connections 3 -x 8 -q -- http://h.example/f",
         }) {
        const auto get = requestOf<GetRequest>(line);
        EXPECT_EQ(get.urls, QList<QUrl>{QUrl(u"http://h.example/f"_s)}) << line;
        EXPECT_EQ(get.output, u"out"_s) << line;
        EXPECT_EQ(get.options.connections, 8) << line;
        EXPECT_EQ(get.style, OutputStyle::quiet) << line;
    }
}

TEST(ArgumentsTest, EveryOptionReachesTheRequest) {
    EXPECT_EQ(requestOf<GetRequest>("https://h.example/f").options, DownloadOptions{});
    const auto get = requestOf<GetRequest>(
        "http://h.example/a b|-m|http://m.example/1|--mirror=http://m.example/2|--sha256|" + digest +
            "|-H|Cookie: a=1; b=2|--header=User-Agent: x|-H|cookie:  c=3 |--no-resume|--json|--quiet",
        '|');
    EXPECT_EQ(get.urls.value(0).toString(QUrl::FullyEncoded), u"http://h.example/a%20b"_s);
    EXPECT_EQ(get.mirrors, (QList<QUrl>{QUrl(u"http://m.example/1"_s), QUrl(u"http://m.example/2"_s)}));
    EXPECT_EQ(get.options.expectedSHA256, QString::fromLatin1(digest.toLower()));
    EXPECT_EQ(get.options.headers, (QMap<QString, QString>{{u"cookie"_s, u"c=3"_s}}));
    EXPECT_EQ(get.options.userAgent, u"x"_s);
    EXPECT_FALSE(get.options.resume);
    EXPECT_EQ(get.style, OutputStyle::quietJson);

    const auto many = requestOf<GetRequest>(
        "-i - -i=x --input list --upload-limit=0 --seed http://h.example/f magnet:?xt=urn:btih:" +
        QByteArray(40, 'a') + " /t/a.torrent http://h.example/f");
    EXPECT_EQ(many.inputs, (QStringList{u"-"_s, u"=x"_s, u"list"_s}));
    EXPECT_EQ(many.uploadLimitKB, 0);
    EXPECT_TRUE(many.seed);
    ASSERT_EQ(many.urls.size(), 3) << "the same link twice";
    EXPECT_EQ(many.urls[1].scheme(), u"magnet"_s);
    EXPECT_EQ(many.urls[2], QUrl(u"file:///t/a.torrent"_s));
}

TEST(ArgumentsTest, HelpIsFoundWhereverItIsAskedFor) {
    for (const char* line : {"--help", "-h", "help", "get --help", "http://h.example/f -h", "help probe"})
        EXPECT_TRUE(std::holds_alternative<ShowHelp>(parsed(line))) << line;
    EXPECT_TRUE(std::holds_alternative<ShowVersion>(parsed("--version")));
}

TEST(ArgumentsTest, AWrongCommandLineIsAnsweredWithWhatToWriteInstead) {
    const QByteArray url = "http://h.example/f";
    const std::pair<QByteArrayList, const char16_t*> cases[] = {
        {{"h.example/f"}, u"write https://h.example/f instead"},
        {{"/home/me/f"}, u"is not a web address"},
        {{"ftp://h.example/f"}, u"ftp://, which is not supported"},
        {{"magnet:?dn=name"}, u"names no torrent"},
        {{url, "-m", "magnet:?xt=urn:btih:00"}, u"is a magnet link"},
        {{"http://h.example/\x1b[2J"}, u"control characters"},
        {{"http://h.example/\xff"}, u"Argument 1 is not valid UTF-8"},
        {{""}, u"The address is empty"},
        {{"probe", url, "http://other.example/"}, u"two addresses"},
        {{url, "-j", "0"}, u"from 1 to 100, not \"0\""},
        {{"add", url, "--name", "a/b"}, u"--name takes the name of a file"},
        {{"add", url, "--sha256", digest}, u"fetra add, which takes --output, --name and --log"},
        {{"porbe", url}, u"did you mean fetra probe?"},
        {{url, "-x", "65"}, u"from 1 to 64, not \"65\""},
        {{url, "-o", "--json"}, u"\"--json\" is an option itself"},
        {{url, "-o", "-"}, u"standard output"},
        {{url, "--sha256", digest.chopped(1)}, u"64 hexadecimal digits, not 63"},
        {{url, "-H", "no colon"}, u"write -H 'Name: value'"},
        {{url, "-H", "Name: a\r\nInjected: b"}, u"control characters"},
        {{url, "-H", "range: bytes=0-1"}, u"\"range\" is set by the program itself"},
        {{url, "--log", "loud"}, u"debug, info, warn or error, not \"loud\""},
        {{url, "--ouptut=x"}, u"did you mean --output?"},
        {{url, "--conn=4"}, u"did you mean --connections?"},
        {{"probe", url, "-x", "3"}, u"-x has no meaning for fetra probe"},
    };
    for (const auto& [arguments, part] : cases) {
        const QString sentence = sentenceFor(arguments);
        EXPECT_TRUE(sentence.contains(QString::fromUtf16(part)))
            << arguments.join(' ').constData() << "\n -> " << qPrintable(sentence);
        EXPECT_FALSE(sentence.contains(u'\n') || sentence.contains(u'\x1b')) << qPrintable(sentence);
    }
}

TEST(ArgumentsTest, NoSentenceHoldsASecret) {
    const QByteArray url = "http://h.example/f";
    for (const QByteArrayList& arguments : {
             QByteArrayList{"user:hunter2@h.example/f?hunter2"},
             {"user:hunter2@h.example?hunter2"},
             {"http://user:hunter2@/f"},
             {"ftp://user:hunter2@h.example/f"},
             {"http://user:hunter2@h.example:99999/f"},
             {"probe", "http://user:hunter2@h.example/f",
              "http://user:p@hunter2@h.example/f?k=hunter2#hunter2"},
             {url, "-m", "user:hunter2@h.example/f"},
             {url, "-H", "Authorization hunter2"},
             {url, "-H", "Range: hunter2"},
             {url, "-H", "Cookie: hunter2\x07"},
             {url, "-H", "Bad Name: hunter2"},
             {url, "--cookie=hunter2"},
             {url, "--json=hunter2"},
         }) {
        const QString sentence = sentenceFor(arguments);
        EXPECT_FALSE(sentence.isEmpty()) << arguments.join(' ').constData();
        EXPECT_FALSE(sentence.contains("hunter2"_L1)) << qPrintable(sentence);
    }
}

} // namespace
} // namespace fetra::cli
