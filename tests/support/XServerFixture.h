#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A private X server for one test: Xvfb on a display it picks itself, optionally a window
// manager, and throw-away home, XDG and temporary folders. DISPLAY and the folders are set for
// this process and its children while the fixture lives; everything it started dies with it,
// and whatever a child left in the temporary folder goes with the fixture, however it ended.
class XServerFixture {
public:
    struct Options {
        bool windowManager = false;
        QString screen = QStringLiteral("1280x800x24");
        // More Xvfb arguments, e.g. {"-extension", "XTEST"} for a server without XTest.
        QStringList serverArguments {};
    };
    struct Result {
        bool finished = false;
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    using Duration = std::chrono::milliseconds;

    // Nothing when the server (or the window manager) did not come up; `error` says why.
    static std::unique_ptr<XServerFixture> start(Options options, QString* error = nullptr);
    ~XServerFixture();
    XServerFixture(XServerFixture const&) = delete;
    XServerFixture& operator=(XServerFixture const&) = delete;

    QByteArray const& display() const { return m_display; }
    QString home() const { return m_root.filePath(QStringLiteral("home")); }
    QString configHome() const { return m_root.filePath(QStringLiteral("config")); }
    QString dataHome() const { return m_root.filePath(QStringLiteral("data")); }
    QString runtimeDir() const { return m_root.filePath(QStringLiteral("runtime")); }
    QString tempDir() const { return m_root.filePath(QStringLiteral("tmp")); }

    // Runs a program to its end (or the timeout), feeding it `input`, while the Qt event loop
    // keeps running, so that this process can answer the program's requests meanwhile.
    Result run(QString const& program, QStringList const& arguments, QByteArray const& input = {},
        Duration timeout = std::chrono::seconds(10));
    // Starts a program that runs until it ends by itself or the fixture goes.
    QProcess& startBackground(QString const& program, QStringList const& arguments, QByteArray const& input = {});

    // `xclip -i`: puts the bytes on a selection as one target and waits until xclip serves it.
    bool offerWithXclip(QByteArray const& data, QString const& target,
        QString const& selection = QStringLiteral("clipboard"));
    // Until a client other than the fixture has read the latest `offerWithXclip`.
    bool waitUntilOfferIsRead(Duration timeout = std::chrono::seconds(5));
    // `xclip -o`: the bytes of one target (or xclip's default when empty); nothing on failure.
    std::optional<QByteArray> readWithXclip(QString const& target = {},
        QString const& selection = QStringLiteral("clipboard"));

    // Runs the Qt event loop until the condition holds or the timeout passes.
    static bool waitUntil(std::function<bool()> const& condition, Duration timeout = std::chrono::seconds(5));
    // Runs the Qt event loop for `time` while the condition holds; false as soon as it fails.
    // Only for proving that something does not happen, after a sign that it would have by now.
    static bool holdsFor(std::function<bool()> const& condition, Duration time);
    // Runs the Qt event loop until everything already posted to it has run.
    static void drainEvents();

private:
    XServerFixture() = default;
    bool startServer(Options const&, QString* error);
    bool startWindowManager(QString* error);
    void setEnvironment(char const* name, QByteArray const& value);
    static void stop(QProcess&);

    QTemporaryDir m_root;
    QByteArray m_display;
    std::unique_ptr<QProcess> m_server;
    std::vector<std::unique_ptr<QProcess>> m_children;
    struct Offer {
        QProcess* xclip = nullptr;
        QByteArray err;
    } m_offer;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_savedEnvironment;
};
