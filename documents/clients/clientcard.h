#pragma once

// The rules of the client card that need no window: the signed discount of the
// "Скидка/наценка" field, the price-policy caption, the save of a card (groups, row and extra
// fields together), the client's file archive following its number, and the site-account
// checks. Widget-free.

#include <QString>
#include <QStringList>

#include <vector>

namespace kv {

class TNativeConnection;
class TClientDataClass;

// The field's value for a stored discount: 0 for type 0, -discount for type 1 (a discount),
// +discount for type 2 (a mark-up); false for any other type (the field stays as it is).
bool DiscountFieldValue(int discountType, double discount, double& value);
// The stored discount and type for the field's value.
void DiscountFromField(double value, double& discount, int& discountType);

// The mini-HTML of the price-policy label.
QString PricingStateCaption(bool present);

// The client's groups as the card read them and as the user left them ticked.
struct TClientGroupsEdit {
    std::vector<int> read;
    std::vector<int> wanted;
};
// Links the client to the groups the user ticked and unlinks it from those the user unticked,
// nothing else: a group another program linked or unlinked meanwhile stays as that program left
// it, and a group linked already is not linked twice. A group another program deleted is
// refused by the database (nothing written, within the caller's transaction).
void WriteClientGroups(TNativeConnection* connection, int clientId, const TClientGroupsEdit& groups);

enum class TCardSaveResult { Saved, RowGone };
// Writes the groups' changes (when `groups` is given), the row and the extra fields in one
// transaction. A client whose row is gone gets nothing written.
TCardSaveResult SaveClientCard(TNativeConnection* connection, TClientDataClass& client,
                               const TClientGroupsEdit* groups);

// The folder of the clients' file archives; empty before the program's folders are set.
QString ClientAttachFolder();
// The archive of the client's attached files in `folder` ("" when the number gives none).
QString ClientArchivePath(const QString& folder, const QString& clientNumber);
// Whether giving the client the number `newNumber` would take another archive's name.
bool ClientArchiveTaken(const QString& folder, const QString& oldNumber, const QString& newNumber);
// Moves the archive of the old number to the new one's name; true when there was nothing to
// move. False with `error` when it could not be moved.
bool RenameClientArchive(const QString& folder, const QString& oldNumber, const QString& newNumber, QString& error);

// A site account can be pushed when its site, e-mail and phone are all given.
bool IsCompleteWorkPlace(const QString& server, const QString& email, const QString& phone);
// The documents that name the site account.
int CountWorkPlaceDocuments(TNativeConnection* connection, int workPlaceId);

// The addresses of the stored site profiles, each once, in order.
QStringList SiteProfileAddresses(TNativeConnection* connection);

} // namespace kv
