/*
 * Implements the functions a report script can call and routes each call by name.
 * CallReportFunction reads the script values as text or numbers and passes them to the converters
 * here, to the program's attribute, settings and picture helpers, or to the hooks. CurrencyToText
 * and NumberToText both go through AmountToWords, which splits the number into groups of three
 * digits and has Triad word each group. File dialogs and description texts work only after the
 * program has set the hooks.
 */
#include "reports/reportfunctions.h"

#include "app/config/appfolders.h"
#include "app/tableroutines.h"
#include "app/uattrsetup.h"

#include <QDate>
#include <QFileInfo>

#include <cmath>

namespace kv::report {

// Nothing ties these texts to the dispatcher at compile time: a new function needs an entry in
// this list, a branch in CallReportFunction and, when it has a `var` parameter, its position in
// ReportFunctionVarParams.
const std::vector<TReportFunctionDeclaration>& ReportFunctionDeclarations()
{
    static const std::vector<TReportFunctionDeclaration> kList = {
        {"function GetAttrValueAsString(AttrList : String; FieldName : String):String;", "Возвращает строковое значение атрибута по его имени"},
        {"function GetAttrValueAsInteger(AttrList : String; FieldName : String):Integer;", "Возвращает целое числовое значение атрибута по его имени"},
        {"function GetAttrValueAsFloat(AttrList : String; FieldName : String):Double;", "Возвращает вещественное числовое значение атрибута по его имени"},
        {"function CurrencyToText(Value: Double): String;", "Функция превращает числовое значение в сумму прописью (с руб. и коп.)"},
        {"function NumberToText(Value: Double): String;", "Функция превращает числовое значение в число записанное прописью"},
        {"function DateToText(Value:TDateTime):String;", "Функция превращает дату \"01.01.2012\" в \"1 января 2012 г.\""},
        {"function GetFIOShort(FIO:String):String;", "Преобразут полное ФИО в краткое (Иванов И. И.)"},
        {"function StripStr(ws : string): string;", "Преобразует текст с параграфами в строку"},
        {"function DescriptionFileToText(aFileName : String):String;", "Пеобразует html описание товара/категории/бренда в текст"},
        {"function GetProdPictureNameByIndex(aPictures : String; aIndex : Integer) : String;", "Функция возвращает строку с путем и именем файла картинки товара по заданному порядковому индексу."},
        {"function FileExists(const FileName: string): Boolean;", "Позвращает True если файл существует."},
        {"function ExecAndWait(const FileName, Params: ShortString; const WinState: Word): boolean;", " Запуск программы с ожиданием её выполнения"},
        {"function GetIni(const SectionName, ParamName, DefValue: String): String;", "Возвращает значение параметра пользовательских настроек"},
        {"procedure SetIni(const SectionName, ParamName: String; Value: String);", "Сохраняет значение параметра пользовательских настроек"},
        {"function OpenDialogExecute(Title, Filter, InitialDir, DefaultExt : String; var FileName : String) : Boolean;", "Вызов диалога открытия файла"},
        {"function SaveDialogExecute(Title, Filter, InitialDir, DefaultExt : String; var FileName : String) : Boolean;", "Вызов диалога сохранения файла"},
        {"function GetProductsSQL : String;", "Возвращает запрос на выборку товаров с учетом скидок клиента"},
    };
    return kList;
}

namespace {

// The word tables are indexed by the digit itself, so entry 0 is empty and a zero digit adds
// nothing. The words carry their trailing blank, which lets Triad join the parts without
// separators.
const char* const kUnitsM[] = {"", "один ", "два ", "три ", "четыре ", "пять ", "шесть ", "семь ", "восемь ", "девять "};
const char* const kUnitsF[] = {"", "одна ", "две ", "три ", "четыре ", "пять ", "шесть ", "семь ", "восемь ", "девять "};
// Indexed by the last digit: entry 1 is eleven. Ten itself comes from kTens, so entry 0 is not
// used.
const char* const kTeens[] = {"", "одиннадцать ", "двенадцать ", "тринадцать ", "четырнадцать ", "пятнадцать ",
                              "шестнадцать ", "семнадцать ", "восемнадцать ", "девятнадцать "};
const char* const kTens[] = {"", "десять ", "двадцать ", "тридцать ", "сорок ", "пятьдесят ", "шестьдесят ",
                             "семьдесят ", "восемьдесят ", "девяносто "};
const char* const kHundreds[] = {"", "сто ", "двести ", "триста ", "четыреста ", "пятьсот ", "шестьсот ",
                                 "семьсот ", "восемьсот ", "девятьсот "};
// singular, second form (2-4), plural
const char* const kScales[][3] = {
    {"", "", ""},
    {"тысяча ", "тысячи ", "тысяч "},
    {"миллион ", "миллиона ", "миллионов "},
    {"миллиард ", "миллиарда ", "миллиардов "},
    {"триллион ", "триллиона ", "триллионов "},
    {"квадриллион ", "квадриллиона ", "квадриллионов "},
    {"квинтиллион ", "квинтиллиона ", "квинтиллионов "},
};

// Picks the word form that agrees with the number: 0 for 1, 21, 101; 1 for 2 to 4, 22, 104; 2 for
// the others, zero included.
int FormOf(quint64 n)
{
    const quint64 lastTwo = n % 100;
    // Tested before the last digit, since 11 to 14 would otherwise take the forms of 1 to 4: 112
    // gives 2, 122 gives 1.
    if (lastTwo >= 11 && lastTwo <= 19)
        return 2;
    const quint64 last = n % 10;
    if (last == 1)
        return 0;
    if (last >= 2 && last <= 4)
        return 1;
    return 2;
}

// Words one group of up to three digits; `scale` is the power of a thousand it stands for, and
// scale 1 takes the feminine units. Triad(342, 1) gives "триста сорок две тысячи ". `t` must be
// below 1000, or the hundreds index runs past its table.
QString Triad(quint64 t, int scale)
{
    QString s = QString::fromUtf8(kHundreds[t / 100]);
    const quint64 c = (t % 100) / 10, d = t % 10;
    if (c == 1 && d > 0) {
        s += QString::fromUtf8(kTeens[d]);
    } else {
        s += QString::fromUtf8(kTens[c]);
        s += QString::fromUtf8(scale == 1 ? kUnitsF[d] : kUnitsM[d]);
    }
    if (scale > 0)
        s += QString::fromUtf8(kScales[scale][FormOf(t)]);
    return s;
}

QString RubleWord(quint64 n, const char* one, const char* few, const char* many)
{
    switch (FormOf(n)) {
    case 0:
        return QString::fromUtf8(one);
    case 1:
        return QString::fromUtf8(few);
    default:
        return QString::fromUtf8(many);
    }
}

// Subtracting in unsigned arithmetic gives the right result for the smallest qint64 too, whose
// positive counterpart does not fit in qint64.
quint64 Magnitude(qint64 value)
{
    return value < 0 ? quint64(0) - quint64(value) : quint64(value);
}

QString LowerFirst(QString s)
{
    if (!s.isEmpty())
        s[0] = s[0].toLower();
    return s;
}

// "Text files|*.txt|All|*.*" as the dialog's filter list "Text files (*.txt);;All (*.*)".
QString DialogFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Captions and masks come in pairs; a last piece without a partner is dropped. Qt separates
    // masks by blanks, so "*.jpg;*.png" becomes "*.jpg *.png".
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    if (out.isEmpty() && !filter.isEmpty())
        out << filter;
    return out.join(QStringLiteral(";;"));
}

} // namespace

QString AmountToWords(qint64 value)
{
    quint64 rest = Magnitude(value);
    // The loop below skips zero groups, so zero would come out as an empty string.
    if (rest == 0)
        return QStringLiteral("Ноль ");
    QString s;
    quint64 power = 1'000'000'000'000'000'000ull;
    // Scale 6 goes with 10^18, enough for the largest qint64, and both step down together. Zero
    // groups add nothing, not even a scale word: 1000021 gives "Один миллион двадцать один ".
    for (int scale = 6; scale >= 0; --scale, power /= 1000) {
        const quint64 t = rest / power;
        if (t > 0) {
            s += Triad(t, scale);
            rest %= power;
        }
    }
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

QString NumberToText(double value)
{
    // The limit lies just below 2^63, about 9.22e18, so the cast to qint64 cannot overflow; NaN,
    // infinity and larger values are worded as zero.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        value = 0;
    return AmountToWords(static_cast<qint64>(std::trunc(value)));
}

QString CurrencyToText(double value)
{
    // The limit is lower than in NumberToText because the value is multiplied by 100 before the
    // cast: 9.0e16 gives 9.0e18, which still fits.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e16)
        value = 0;
    // rounding to kopecks first keeps "100 копеек" from appearing beside unchanged rubles
    const qint64 totalKopecks = static_cast<qint64>(std::nearbyint(value * 100.0));
    const quint64 magnitude = Magnitude(totalKopecks);
    const quint64 rubles = magnitude / 100, kopecks = magnitude % 100;
    // AmountToWords ends with a blank, so the ruble word follows directly. Kopecks stay digits,
    // padded to two: 5 gives "05".
    QString text = AmountToWords(qint64(rubles)) + RubleWord(rubles, "рубль", "рубля", "рублей") + QLatin1Char(' ')
                   + QStringLiteral("%1").arg(kopecks, 2, 10, QLatin1Char('0')) + QLatin1Char(' ')
                   + RubleWord(kopecks, "копейка", "копейки", "копеек");
    // The sign is taken from the rounded sum, so -0.001 gives "Ноль рублей 00 копеек" without a
    // minus.
    if (totalKopecks < 0)
        text = QStringLiteral("Минус ") + LowerFirst(text);
    return text;
}

// `days` counts from 30 December 1899, with the time of day as the fraction: 40909.75 gives "1
// января 2012 г.".
QString DateToText(double days)
{
    static const char* const kMonths[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                          "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        days = 0;
    const QDate d = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(days)));
    return QStringLiteral("%1 %2 %3 г.").arg(d.day()).arg(QString::fromUtf8(kMonths[d.month() - 1])).arg(d.year());
}

// "Иванов Иван Иванович" gives "Иванов И. И."; a single word comes back trimmed, and a missing
// middle name leaves out its initial.
QString GetFIOShort(const QString& fio)
{
    const QString text = fio.trimmed();
    const int blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return text;
    // the surname without its blank: one blank before the first initial
    const QString surname = text.left(blank);
    const QString rest = text.mid(blank + 1).trimmed();
    QString first, middle;
    const int second = rest.indexOf(QLatin1Char(' '));
    if (second >= 0) {
        first = rest.left(second);
        middle = rest.mid(second + 1).trimmed();
    } else {
        first = rest;
    }
    QString result = surname;
    if (!first.isEmpty())
        result += QLatin1Char(' ') + first.left(1) + QLatin1Char('.');
    if (!middle.isEmpty())
        result += QLatin1Char(' ') + middle.left(1) + QLatin1Char('.');
    return result;
}

QString StripStr(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const ushort u = c.unicode();
        // Each of these control characters becomes its own blank, so a CR LF pair gives two; the
        // others below 32 are dropped.
        if (u == 8 || u == 9 || u == 10 || u == 12 || u == 13)
            out += QLatin1Char(' ');
        else if (u >= 32)
            out += c;
    }
    return out;
}

TReportFunctionHooks& ReportFunctionHooks()
{
    static TReportFunctionHooks hooks;
    return hooks;
}

// Positions count from 0; 4 is FileName, the slot CallReportFunction writes back as args[4], so
// the two must agree.
QList<int> ReportFunctionVarParams(const QString& name)
{
    if (name.compare(QLatin1String("OpenDialogExecute"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("SaveDialogExecute"), Qt::CaseInsensitive) == 0)
        return {4};
    return {};
}

bool CallReportFunction(const QString& name, QList<TfrxValue>& args, TfrxValue& result, TNativeConnection* connection)
{
    const QString n = name.toUpper();
    // Missing arguments read as empty text or 0, so a short argument list does not index past the
    // end.
    auto text = [&](int i) { return i < args.size() ? args[i].ToText() : QString(); };
    auto number = [&](int i) { return i < args.size() ? args[i].ToFloat() : 0.0; };
    result = TfrxValue::FromInt(0);
    if (n == QLatin1String("GETATTRVALUEASSTRING") || n == QLatin1String("GETATTRVALUEASINTEGER")
        || n == QLatin1String("GETATTRVALUEASFLOAT")) {
        if (!connection)
            result = n.endsWith(QLatin1String("STRING")) ? TfrxValue::FromText(QString()) : TfrxValue::FromInt(0);
        else if (n.endsWith(QLatin1String("STRING")))
            result = TfrxValue::FromText(AttrListGetString(connection, text(0), text(1)));
        else if (n.endsWith(QLatin1String("INTEGER")))
            result = TfrxValue::FromInt(AttrListGetInteger(connection, text(0), text(1)));
        else
            result = TfrxValue::FromFloat(AttrListGetFloat(connection, text(0), text(1)));
    } else if (n == QLatin1String("CURRENCYTOTEXT")) {
        result = TfrxValue::FromText(CurrencyToText(number(0)));
    } else if (n == QLatin1String("NUMBERTOTEXT")) {
        result = TfrxValue::FromText(NumberToText(number(0)));
    } else if (n == QLatin1String("DATETOTEXT")) {
        result = TfrxValue::FromText(DateToText(args.isEmpty() ? 0 : args[0].ToDate()));
    } else if (n == QLatin1String("GETFIOSHORT")) {
        result = TfrxValue::FromText(GetFIOShort(text(0)));
    } else if (n == QLatin1String("STRIPSTR")) {
        result = TfrxValue::FromText(StripStr(text(0)));
    } else if (n == QLatin1String("DESCRIPTIONFILETOTEXT")) {
        const QString file = text(0);
        if (!QFileInfo(file).isFile()) {
            result = TfrxValue::FromText(QString());
        } else {
            // The preset message is reported when no hook is set; a hook that fails can replace it
            // with its own.
            QString plain, error = QStringLiteral("формат описаний не подключен");
            const auto& hook = ReportFunctionHooks().descriptionText;
            if (hook && hook(file, plain, error))
                result = TfrxValue::FromText(plain);
            else
                result = TfrxValue::FromText(QStringLiteral("Error: ") + error);
        }
    } else if (n == QLatin1String("GETPRODPICTURENAMEBYINDEX")) {
        const QString list = text(0);
        const qint64 index = args.size() > 1 ? args[1].ToInt() : 0;
        QString path;
        // The index counts from 1, and its upper limit is checked while it is still 64 bits wide,
        // so the cast to int loses nothing. An index out of range, an empty list or unset
        // AppFolders gives an empty path.
        if (!list.isEmpty() && index >= 1 && index <= 1'000'000 && AppFolders)
            path = BuildProductImageFileName(*AppFolders, QString(), int(index), list, true, false);
        result = TfrxValue::FromText(path);
    } else if (n == QLatin1String("FILEEXISTS")) {
        result = TfrxValue::FromBool(!text(0).isEmpty() && QFileInfo::exists(text(0)));
    } else if (n == QLatin1String("EXECANDWAIT") || n == QLatin1String("GETPRODUCTSSQL")) {
        // declared so that templates calling them still run; they do nothing
    } else if (n == QLatin1String("GETINI")) {
        // The key is "section/parameter", built the same way as in SetIni, so both reach the same
        // setting; the third argument is the default.
        result = TfrxValue::FromText(ConfigReadString(text(0) + QLatin1Char('/') + text(1), text(2)));
    } else if (n == QLatin1String("SETINI")) {
        ConfigWriteString(text(0) + QLatin1Char('/') + text(1), text(2));
    } else if (n == QLatin1String("OPENDIALOGEXECUTE") || n == QLatin1String("SAVEDIALOGEXECUTE")) {
        // Grows the caller's list so that args[4] exists for the write-back even when the script
        // passed fewer arguments.
        while (args.size() < 5)
            args << TfrxValue::FromText(QString());
        QString fileName = text(4);
        const auto& hook = ReportFunctionHooks().fileDialog;
        const bool ok = hook && hook(n.startsWith(QLatin1String("SAVE")), text(0), DialogFilter(text(1)), text(2),
                                     text(3), fileName);
        if (ok)
            args[4] = TfrxValue::FromText(fileName);
        result = TfrxValue::FromBool(ok);
    } else {
        return false;
    }
    return true;
}

} // namespace kv::report
