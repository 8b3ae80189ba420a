#pragma once

#include <QString>

// Where the clinic's update server listens: settings of the installation, section
// "Uppdatering", values "Server" (host name or IPv4 address) and "Port". No server is asked
// while "Server" is empty or missing.
struct UpdateServerAddress
{
    static constexpr quint16 kDefaultPort = 5021;
    QString host;
    quint16 port = kDefaultPort;

    bool configured() const { return !host.isEmpty(); }
};

UpdateServerAddress ReadUpdateServerAddress();

// A dotted IPv4 address: four decimal numbers from 0 to 255.
bool IsIPv4Address(const QString &text);
