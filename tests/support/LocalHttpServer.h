/*
 * Serves scripted HTTP answers on a loopback port. Bytes gather per socket until the headers are
 * complete; then the request target is recorded and given to the handler, and its answer is
 * written before the connection closes. All of this runs from Qt signals, so the event loop must
 * turn for a request to be served.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// An HTTP/1.1 server on 127.0.0.1 for one test: each request gets the answer the test
// scripts (nothing: the server never answers).
class LocalHttpServer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
    };
    using Handler = std::function<std::optional<Response>(QByteArray const& target)>;

    explicit LocalHttpServer(Handler handler)
        : m_handler(std::move(handler))
    {
        // With no port given the system picks a free one, which origin() then reports.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (auto* socket = m_server.nextPendingConnection()) {
                socket->setParent(&m_server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // The request targets (path and query as sent), in order.
    std::vector<QByteArray> targets;

private:
    void serve(QTcpSocket* socket)
    {
        auto& pending = m_pending[socket];
        pending += socket->readAll();
        // A request may arrive in pieces. Until the blank line is there, what came so far waits in
        // m_pending for the next readyRead.
        auto const end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        auto const requestLine = pending.left(pending.indexOf("\r\n")).split(' ');
        pending.clear();
        // "GET /a?b=1 HTTP/1.1" gives "/a?b=1"; a line without a second word gives an empty
        // target.
        auto const target = requestLine.value(1);
        targets.push_back(target);
        auto const response = m_handler(target);
        if (!response)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response->status) + " X\r\n";
        for (auto const& [name, value] : response->headers)
            out += name + ": " + value + "\r\n";
        out += "Content-Length: " + QByteArray::number(response->body.size()) + "\r\nConnection: close\r\n\r\n";
        out += response->body;
        socket->write(out);
        // Qt closes the socket only after the bytes still waiting have been written.
        socket->disconnectFromHost();
    }

    Handler m_handler;
    QTcpServer m_server;
    std::map<QTcpSocket*, QByteArray> m_pending;
};
