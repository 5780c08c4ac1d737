#pragma once

// One generation run: asks the shop's update script for a file built in pages (a header that
// announces the record count, one request per page, a footer), one request at a time through
// the host's HTTP service, with progress through the host (which answers 500 to stop).

#include <QString>

#include <cstdint>

namespace kv::cms {

class TGenerate {
public:
    // Reads the site profile whose index is the text `profile`.
    explicit TGenerate(const QString& profile);
    void Run();

    // "data_total" of a header reply (name in any letter case); 0 when missing or no number.
    static std::int64_t ReadTotal(const QString& reply);
    // The site address and the script path joined by exactly one "/".
    static QString JoinURL(const QString& address, const QString& script);
    // A page size that is no positive number reads as 1000.
    static std::int64_t ReadLimit(const QString& text);

private:
    // Sends one request; false when the exchange failed or the shop did not answer 200.
    bool Send(const QString& method);
    void Progress(const QString& text);
    bool Stopped() const { return m_state == 500; }

    std::int32_t m_state = 0;
    QString m_profile;
    bool m_found = false;
    QString m_url;
    QString m_pass;
    std::int64_t m_limit = 1000;
    QString m_catalogVariant;
    std::int64_t m_total = 0;
    std::int64_t m_processed = 0;
};

} // namespace kv::cms
