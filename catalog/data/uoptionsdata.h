#pragma once

// Product options: the option kinds and option sets in memory, the edits of one product's
// options, and the fill of a product's options from a one-line option string
// ("Цвет: красный[100],синий; Цвет и размер: красный/XL[1200]"). Free of widgets: the product
// options frame, the option dialogs and the price import all work through it.
//
// A fill is one transaction scope (a savepoint inside a caller's scope, such as an import
// block): when any item fails, the product's options and links stay as they were, kinds the
// fill created leave the cache and the product's option set is restored.

#include "catalog/data/writeblock.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kv {

class TNativeConnection;
class TNativeQuery;

extern const QString smsgerroroptiontypename; // "Не задана настройка для набора …"
extern const QString smsgerroroptionscount;   // "Количество опций в наборе …"

// A failure of the options model; the message names the operations it passed through,
// outermost first: "AddOptionsFromString > OptionAdd > …".
class EOptionsError : public std::runtime_error {
public:
    explicit EOptionsError(const QString& message);
    QString Message() const { return QString::fromUtf8(what()); }
    // What a user is shown: the reason alone, without the path of operations before it.
    QString UserText() const { return Message().section(QStringLiteral(" > "), -1).trimmed(); }
};

class TOptionType {
public:
    int ID = 0;
    QString Name;
};

class TRelatedOptions {
public:
    int ID = 0;
    QString Name;
    // The kind keys in the set's order, one per line, lines separated by CR LF.
    QString OptionsList;
    // The same keys as numbers.
    std::vector<int> Kinds() const;
};

// Reads an option string and reports each item: the kind (or set) name, trimmed, the values
// and the price text found in brackets (empty when none).
void ParseOptionString(const QString& text,
                       const std::function<void(const QString& kind, QStringList& values, const QString& price)>&
                           store);

class TOptionsEdit {
public:
    // Reads the kinds and sets of the connection's database.
    explicit TOptionsEdit(TNativeConnection* connection);
    ~TOptionsEdit();
    TOptionsEdit(const TOptionsEdit&) = delete;
    TOptionsEdit& operator=(const TOptionsEdit&) = delete;

    TNativeConnection* Connection() const { return m_connection; }
    int ProductID() const { return m_productId; }
    void SetProductID(int id);
    int RelatedOptionsID() const { return m_relatedOptionsId; }
    void SetRelatedOptionsID(int id);
    const QString& RelatedOptionsName() const { return m_relatedOptionsName; }
    void SetRelatedOptionsName(const QString& name);

    void OptionsTypeLoad();
    void RelatedOptionsLoad();
    // Both lists read again (kinds and sets made elsewhere since).
    void ReloadLists();
    // By name, letter case ignored; the item loaded or added last wins. nullptr when none.
    TOptionType* FindOptionType(const QString& name) const;
    TRelatedOptions* FindRelatedOptions(const QString& name) const;
    TOptionType* OptionsTypeAdd(const QString& name);

    // The product's option set from its row; left as it is when the product has none.
    void LoadProductRelatedOptions();
    // Writes RelatedOptionsID as the product's option set, unless another program gave the
    // product another set since this model read it or last wrote it (EEditConflict) or deleted
    // the product (EEditedRecordDeleted); nothing is written then. (An option's own values are
    // written where the list shows them, through the guarded cell write.)
    void SaveProductRelatedOptions();
    void DeleteOption(int optionId);

    // Finds the product's option of that name and kind (then price and stock are updated) or
    // inserts it; answers its key.
    int InternalAddOption(int productId, const QString& name, int kindId, double price, int stock);
    // Finds or inserts the value of a kind by its text; true with its key.
    bool FindOrAddOptionValue(int kindId, const QString& text, int& valueId);
    // Stores one item of an option string: one value is a single option of the named kind,
    // more values a combination of the named set. Empties `values` on every path.
    bool OptionAdd(int productId, const QString& name, QStringList& values, double price, int stock);

    // Fills the options of ProductID from an option string. With replace, the product's
    // options the string does not name again are deleted.
    void AddOptionsFromString(const QString& text, double defaultPrice, int stock, bool replace);
    // Adds one combination of the product's option set, the values given one per kind in the
    // set's order (they are never split again). A set of one kind stores an option of that
    // kind. Atomic like a fill.
    void AddSetCombination(const QStringList& values, double price, int stock);

    // The product's option that AddSetCombination of these values would take again, as stored.
    struct TStoredOption {
        int ID = 0;
        QString Name;
        double Price = 0;
        int Stock = 0;
    };
    // False when the product has no such option (or its set is gone).
    bool FindSetCombination(const QStringList& values, TStoredOption& found);
    // The option's price and stock replaced through the guarded save, against the values the
    // user was shown: another program's change since, or the option deleted, is refused.
    void ReplaceOptionPriceStock(const TStoredOption& shown, double price, int stock);

private:
    // What a fill knows of the product's options and the kinds' values, read once, and the
    // keys it reserved, so that each item costs its writes only.
    struct TFillCache {
        int product = 0;
        QHash<QPair<int, QString>, int> options; // (kind, name) -> option key
        QHash<int, QHash<QString, int>> values;  // kind -> value name -> value key
        QHash<QString, std::pair<qint64, qint64>> keys; // generator -> next and last reserved
        bool hasLinks = false; // the product has combination links
        // Writes collected as one block of statements with their values written out, sent
        // when it is full and at the end of the fill: a fill then costs a few round trips.
        bool collect = false;
        TWriteBlock block;
    };
    struct TFillItem {
        QString name;
        QStringList values;
        double price = 0;
    };
    // One fill in the current scope: the product's options read once, keys reserved once,
    // writes collected when `collect`.
    void Fill(std::vector<TFillItem> items, int stock, bool replace, bool collect);
    // The values of the kinds in the cache, read on first use.
    QHash<QString, int>& CachedValues(int kindId);
    void ReadValues(const QList<int>& kindIds);
    // Reads the product's options and the values of the sets' kinds the items name, and
    // reserves the keys the items will take.
    void PrepareFill(const std::vector<TFillItem>& items);
    qint64 NextKey(const QString& generator);
    // Runs a statement with its markers (":name") bound to `values`, or adds it to the fill's
    // block when the fill collects its writes.
    void Write(const QString& sql, TWriteValues values);
    void SendBlock();

    // Runs `work` as one scope; on failure restores the in-memory state the scope changed.
    void RunScoped(const char* operation, const std::function<void()>& work);
    // A combination of the set: one value per kind, one option of kind 0 and its links.
    void StoreCombination(int productId, const TRelatedOptions& set, const QString& name, const QStringList& values,
                          double price, int stock);
    static QByteArray NameKey(const QString& name);
    void ClearTypes();
    void ClearSets();

    TNativeConnection* m_connection;
    std::vector<std::unique_ptr<TOptionType>> m_types;
    std::vector<std::unique_ptr<TRelatedOptions>> m_sets;
    QHash<QByteArray, TOptionType*> m_typeIndex;
    QHash<QByteArray, TRelatedOptions*> m_setIndex;
    int m_productId = 0;
    int m_relatedOptionsId = 0;
    // The product's set as read or last written by the model: what the stored one is checked
    // against before the user's choice is written.
    int m_storedRelatedOptionsId = 0;
    QString m_relatedOptionsName;
    std::unique_ptr<TNativeQuery> m_loadQuery;
    std::unique_ptr<TNativeQuery> m_findQuery;
    std::unique_ptr<TNativeQuery> m_writeQuery;
    std::unique_ptr<TNativeQuery> m_batchQuery;
    // Kinds added while a scope runs, undone from the cache when it fails.
    std::vector<TOptionType*> m_scopeTypes;
    bool m_inScope = false;
    std::unique_ptr<TFillCache> m_fill;
    // A collected block failed: the fill is run again statement by statement, which names
    // the item that fails.
    bool m_blockFailed = false;
};

// Renumbers the rows of an ordered list (the kinds of an option set, the items of a set group)
// from 1 in the order given, in one transaction, in blocks of at most `blockRows` statements.
// `statement` is an UPDATE with the markers :a (position), :b (row key) and :c (list key), at
// most 100 characters. Answers the number of rows of each block sent.
std::vector<int> RewriteItemOrder(TNativeConnection* connection, const QString& statement,
                                  const std::vector<int>& rowKeys, int listKey, int blockRows = 500);

// Copies the items of one set group into another (types, quantities, required flags and
// positions), in one transaction.
void CopySetGroupItems(TNativeConnection* connection, int sourceGroup, int targetGroup);

} // namespace kv
