#pragma once

// Conversion of the value texts of databases of the previous generation, run once when such a
// database is opened: attribute values kept as XML (a root element holding one element per
// attribute, the id in its attribute ID and the value as its text) become attribute-list
// texts, and price rules lose their declaration, line breaks and long tag names.

#include <QList>
#include <QString>

namespace kv {

class TNativeConnection;

// What one run did.
struct TLegacyConversionResult {
    int converted = 0;
    QList<int> failedIds; // rows that keep their older text
};

// The attribute-list text of one older XML text. False (text untouched) when it is no XML or
// an element child lacks the attribute ID. Only element children count.
bool LegacyAttrXmlToAttrList(const QString& xml, QString& result);
// The same through the general XML reader alone (the result the quick path must agree with).
bool LegacyAttrXmlToAttrListGeneral(const QString& xml, QString& result);
// The compact price text: declaration removed, CR to blank, LF removed, DISCOUNT tags removed,
// GROUP tags shortened to G.
QString CompactPriceXml(const QString& text);

// Converts the texts of selectSQL's rows (FID and the text column) and writes them with
// updateSQL (the text column's parameter and :FID). A text not starting with "<" is already
// current and is skipped. A row that cannot be converted or written keeps its older text and
// is counted in the result.
TLegacyConversionResult ConvertAttrListXml(TNativeConnection* connection, const QString& selectSQL,
                                           const QString& updateSQL);
// Compacts the price texts; any error ends the conversion with an exception.
int ConvertPriceXml(TNativeConnection* connection, const QString& selectSQL, const QString& updateSQL);
// The whole conversion: product and order-line attribute texts, then product prices. Rows that
// failed are reported, with their ids, to the message log and the error log.
void RunLegacyXmlConversion(TNativeConnection* connection);

} // namespace kv
