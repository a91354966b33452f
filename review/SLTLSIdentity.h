// The agent's TLS identity: a P-256 key and a self-signed certificate for
// localhost, 127.0.0.1 and ::1, kept as a PKCS#12 file (mode 0600) in the
// agent's data folder and protected by the pass phrase of the settings.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <string>

// Loads the identity from path into the TLS context, making it first when no
// file exists. A file that exists but cannot be read or opened with the pass
// phrase is reported and left alone. False with a message on failure.
bool SLLoadOrCreateIdentity(const std::string& path, const std::string& passphrase, boost::asio::ssl::context& tls,
                            std::string& error);
// Makes a new identity file (never replacing one).
bool SLCreateIdentityFile(const std::string& path, const std::string& passphrase, std::string& error);
