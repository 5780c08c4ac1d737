#pragma once

// Splits a URL or relative reference, as written in an HTML src or href, into its parts. No
// percent-decoding is done: the description view only compares names.

#include <QString>

#include <memory>
#include <vector>

namespace kv {

struct TUrlParam {
    QString Name;
    QString Value;
};

class TParseURL {
public:
    std::vector<TUrlParam> Params;
    bool Mailto = false;
    QString MailAddress;
    bool Javascript = false;
    bool Relative = false;
    bool File = false;
    QString Scheme;
    QString User;
    QString Password;
    QString Host;
    QString Port;
    QString Path;
    bool Root = false;
    int UpSteps = 0;
    QString Directory;
    QString Document;
    QString Query;
    QString Anchor;
    QString Url;

    // The first parameter of that name, Latin letter case ignored; empty when none.
    QString GetParam(const QString& name) const;
    // A value in double quotes loses them.
    void AddParam(const QString& name, const QString& value);

    void ParseAddress(const QString& url);
    void ParsePath();
};

std::unique_ptr<TParseURL> ParseURL(const QString& url);

} // namespace kv
