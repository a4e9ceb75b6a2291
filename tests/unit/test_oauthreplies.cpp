// The readers of token endpoint answers: the JSON of token and device
// answers, the HTTP answer around them, and which addresses may carry a
// token request at all. Well-formed, odd and hostile input.

#include "platform/formpost.h"
#include "platform/oauthreplies.h"

#include <QTest>

using namespace tessaly;
using TokenKind = oauth::TokenAnswer::Kind;
using DeviceKind = oauth::DeviceAnswer::Kind;

class TestOAuthReplies : public QObject {
    Q_OBJECT
private slots:
    // kind: 0 token, 1 error, 2 unreadable; `detail` is the access token,
    // the error code, or a part of the problem.
    void token_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<qint64>("expiresIn");
        const QByteArray big(70 * 1024, ' ');
        QTest::newRow("google") << QByteArray(
                                       R"({"access_token":"ya29.a0Af","expires_in":3599,"refresh_token":"1\/\/0g",
            "scope":"https:\/\/mail.google.com/","token_type":"Bearer"})")
                                << 0 << "ya29.a0Af" << qint64(3599);
        QTest::newRow("lower-case type, lifetime as text")
            << QByteArray(R"({"access_token":"t","token_type":"bearer","expires_in":"3600"})") << 0 << "t"
            << qint64(3600);
        QTest::newRow("error")
            << QByteArray(R"({"error":"invalid_grant","error_description":"Token has been\nexpired or revoked."})") << 1
            << "invalid_grant" << qint64(-1);
        QTest::newRow("html") << QByteArray("<html>502</html>") << 2 << "not JSON" << qint64(-1);
        QTest::newRow("array") << QByteArray("[1,2]") << 2 << "not a JSON object" << qint64(-1);
        QTest::newRow("mac token") << QByteArray(R"({"access_token":"t","token_type":"mac"})") << 2 << "not Bearer"
                                   << qint64(-1);
        QTest::newRow("no type") << QByteArray(R"({"access_token":"t"})") << 2 << "token_type" << qint64(-1);
        QTest::newRow("token a number") << QByteArray(R"({"access_token":12,"token_type":"Bearer"})") << 2
                                        << "not a text" << qint64(-1);
        QTest::newRow("token with a control character")
            << QByteArray(R"({"access_token":"a\u0001b","token_type":"Bearer"})") << 2 << "characters" << qint64(-1);
        QTest::newRow("overlong token") << "{\"access_token\":\"" + QByteArray(9000, 'a') +
                                               "\",\"token_type\":\"Bearer\"}"
                                        << 2 << "longer" << qint64(-1);
        QTest::newRow("zero lifetime") << QByteArray(R"({"access_token":"t","token_type":"Bearer","expires_in":0})")
                                       << 2 << "believable" << qint64(-1);
        QTest::newRow("absurd lifetime") << QByteArray(
                                                R"({"access_token":"t","token_type":"Bearer","expires_in":1e12})")
                                         << 2 << "believable" << qint64(-1);
        QTest::newRow("fractional lifetime")
            << QByteArray(R"({"access_token":"t","token_type":"Bearer","expires_in":1.5})") << 2 << "whole"
            << qint64(-1);
        QTest::newRow("error code a number") << QByteArray(R"({"error":5})") << 2 << "not a text" << qint64(-1);
        QTest::newRow("too large") << "{\"access_token\":\"t\",\"token_type\":\"Bearer\",\"x\":\"" + big + "\"}" << 2
                                   << "larger" << qint64(-1);
    }
    void token() {
        QFETCH(QByteArray, json);
        QFETCH(int, kind);
        QFETCH(QString, detail);
        QFETCH(qint64, expiresIn);
        const oauth::TokenAnswer a = oauth::ReadTokenAnswer(json);
        QCOMPARE(static_cast<int>(a.kind), kind);
        if (a.kind == TokenKind::Token) {
            QCOMPARE(a.accessToken, detail);
            QCOMPARE(a.expiresIn, expiresIn);
        } else if (a.kind == TokenKind::Error) {
            QCOMPARE(a.error, detail);
            QVERIFY(!a.errorDescription.contains(QLatin1Char('\n')));
        } else {
            QVERIFY2(a.problem.contains(detail), qPrintable(a.problem));
            QVERIFY(a.accessToken.isEmpty());
        }
    }

    void device_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("detail"); // the address, the error, or a part of the problem
        QTest::addColumn<int>("interval");
        QTest::newRow("microsoft") << QByteArray(
                                          R"({"user_code":"FDGH5K2LM","device_code":"DAQABAAEAAAD","verification_uri":
                "https:\/\/microsoft.com/devicelogin","expires_in":900,"interval":5,"message":"To sign in, ..."})")
                                   << 0 << "https://microsoft.com/devicelogin" << 5;
        QTest::newRow("older name, no interval")
            << QByteArray(R"({"device_code":"d","user_code":"GQVQ-JKEC","verification_url":
                "https:\/\/www.google.com/device","expires_in":"1800"})")
            << 0 << "https://www.google.com/device" << 5;
        QTest::newRow("loopback http")
            << QByteArray(R"({"device_code":"d","user_code":"U","verification_uri":"http:\/\/127.0.0.1:8080/device",
                "verification_uri_complete":"http:\/\/127.0.0.1:8080/device?c=U","expires_in":60,"interval":1})")
            << 0 << "http://127.0.0.1:8080/device" << 1;
        QTest::newRow("plain http") << QByteArray(R"({"device_code":"d","user_code":"U","verification_uri":
                "http:\/\/example.com/device","expires_in":60})")
                                    << 2 << "https" << 0;
        QTest::newRow("javascript") << QByteArray(R"({"device_code":"d","user_code":"U","verification_uri":
                "javascript:alert%281%29","expires_in":60})")
                                    << 2 << "https" << 0;
        QTest::newRow("plain http complete")
            << QByteArray(R"({"device_code":"d","user_code":"U","verification_uri":"https:\/\/a.example/d",
                "verification_uri_complete":"http:\/\/a.example/d?c=U","expires_in":60})")
            << 2 << "verification_uri_complete" << 0;
        QTest::newRow("user code with a line end")
            << QByteArray(R"({"device_code":"d","user_code":"AB\nCD","verification_uri":"https:\/\/a.example/d",
                "expires_in":60})")
            << 2 << "user_code" << 0;
        QTest::newRow("no device code")
            << QByteArray(R"({"user_code":"U","verification_uri":"https:\/\/a.example/d","expires_in":60})") << 2
            << "device_code" << 0;
        QTest::newRow("no lifetime")
            << QByteArray(R"({"device_code":"d","user_code":"U","verification_uri":"https:\/\/a.example/d"})") << 2
            << "expires_in" << 0;
        QTest::newRow("negative lifetime")
            << QByteArray(R"({"device_code":"d","user_code":"U","verification_uri":"https:\/\/a.example/d",
                "expires_in":-1})")
            << 2 << "believable" << 0;
        QTest::newRow("zero interval")
            << QByteArray(R"({"device_code":"d","user_code":"U","verification_uri":"https:\/\/a.example/d",
                "expires_in":60,"interval":0})")
            << 2 << "interval" << 0;
        QTest::newRow("error") << QByteArray(R"({"error":"invalid_client","error_description":"AADSTS7000218"})") << 1
                               << "invalid_client" << 0;
    }
    void device() {
        QFETCH(QByteArray, json);
        QFETCH(int, kind);
        QFETCH(QString, detail);
        QFETCH(int, interval);
        const oauth::DeviceAnswer a = oauth::ReadDeviceAnswer(json);
        QCOMPARE(static_cast<int>(a.kind), kind);
        if (a.kind == DeviceKind::Code) {
            QCOMPARE(a.verificationUri, detail);
            QCOMPARE(a.interval, interval);
            QVERIFY(!a.deviceCode.isEmpty() && !a.userCode.isEmpty() && a.expiresIn > 0);
        } else if (a.kind == DeviceKind::Error) {
            QCOMPARE(a.error, detail);
        } else {
            QVERIFY2(a.problem.contains(detail), qPrintable(a.problem));
        }
    }

    // result: 0 done, 1 more needed, 2 unreadable.
    void http_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}") << false << 0 << 200
                                << QByteArray("{}");
        QTest::newRow("length, more to come")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n{}") << false << 1 << 0 << QByteArray();
        QTest::newRow("length, cut off") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n{}") << true << 2
                                         << 0 << QByteArray();
        QTest::newRow("chunked") << QByteArray("HTTP/1.1 400 Bad\r\nTransfer-Encoding: chunked\r\n\r\n"
                                               "4;x=y\r\nWiki\r\n5\r\npedia\r\n0\r\nX-T: 1\r\n\r\n")
                                 << false << 0 << 400 << QByteArray("Wikipedia");
        QTest::newRow("chunk size not hex") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                          "zz\r\n")
                                            << false << 2 << 0 << QByteArray();
        QTest::newRow("chunk too big") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                     "FFFFFFF\r\n")
                                       << false << 2 << 0 << QByteArray();
        QTest::newRow("to the close") << QByteArray("HTTP/1.0 503 Busy\n\nbusy") << true << 0 << 503
                                      << QByteArray("busy");
        QTest::newRow("interim first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"
                                                     "Content-Length: 1\r\n\r\nx")
                                       << false << 0 << 200 << QByteArray("x");
        QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << 0 << 204
                                    << QByteArray();
        QTest::newRow("two lengths") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n"
                                                   "\r\nxx")
                                     << false << 2 << 0 << QByteArray();
        QTest::newRow("body too large") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n") << false << 2
                                        << 0 << QByteArray();
        QTest::newRow("header too large")
            << "HTTP/1.1 200 OK\r\nX: " + QByteArray(17000, 'a') << false << 2 << 0 << QByteArray();
        QTest::newRow("not http") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << false << 2 << 0 << QByteArray();
        QTest::newRow("silence, then close") << QByteArray() << true << 2 << 0 << QByteArray();
    }
    void http() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closed);
        QFETCH(int, result);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        int gotStatus = 0;
        QByteArray gotBody;
        QString problem;
        const HttpRead r = ReadHttpAnswer(bytes, closed, gotStatus, gotBody, problem);
        QCOMPARE(r == HttpRead::Done ? 0 : r == HttpRead::NeedMore ? 1 : 2, result);
        QCOMPARE(problem.isEmpty(), r != HttpRead::Bad);
        if (r == HttpRead::Done) {
            QCOMPARE(gotStatus, status);
            QCOMPARE(gotBody, body);
        }
    }

    void addresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("problem"); // empty: allowed
        QTest::newRow("https") << "https://oauth2.googleapis.com/token" << QString();
        QTest::newRow("loopback v4") << "http://127.0.0.1:8080/token" << QString();
        QTest::newRow("loopback v6") << "http://[::1]:8080/token" << QString();
        QTest::newRow("plain http") << "http://auth.example.org/token"
                                    << "only over https://";
        QTest::newRow("other scheme") << "ftp://auth.example.org/token"
                                      << "neither";
        QTest::newRow("relative") << "/token"
                                  << "not a complete";
        QTest::newRow("user in it") << "https://me:hunter22@auth.example.org/token"
                                    << "user name";
    }
    void addresses() {
        QFETCH(QString, url);
        QFETCH(QString, problem);
        const QString got = FormPostUrlProblem(url);
        QVERIFY2(problem.isEmpty() ? got.isEmpty() : got.contains(problem), qPrintable(got));
        QVERIFY(!got.contains(QLatin1String("hunter22")));
    }

    void formBody() {
        QCOMPARE(FormEncode({{"grant_type", "refresh_token"}, {"scope", "a b&c=d+é"}}),
                 QByteArray("grant_type=refresh_token&scope=a%20b%26c%3Dd%2B%C3%A9"));
        FormPost post;
        post.url = QStringLiteral("https://auth.example.org/token");
        post.fields = {{"refresh_token", "1//secret-value", true}, {"client_id", "app"}};
        post.basicUser = QStringLiteral("app");
        post.basicPassword = QStringLiteral("client-secret");
        const QString shown = post.Shown();
        QVERIFY(!shown.contains(QLatin1String("secret-value")) && !shown.contains(QLatin1String("client-secret")));
        QVERIFY(shown.contains(QLatin1String("client_id=app")));
    }
};

QTEST_GUILESS_MAIN(TestOAuthReplies)
#include "test_oauthreplies.moc"
