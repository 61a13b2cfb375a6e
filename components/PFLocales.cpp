/*
 * Maps Windows locale ids to the three-letter language abbreviations and Qt locale names held in
 * one fixed table, and derives each language's own name for menus. Both lookups scan the table in
 * order and return a pointer into it, so a result stays valid for the whole program run; the first
 * matching entry wins.
 */
#include "components/PFLocales.h"

namespace kv {
namespace {

// The lookups scan this table linearly and do not depend on its order. Two ids can map to the same
// Qt name (es_ES appears twice), so only the id and the abbreviation identify an entry.
constexpr TPFLocale kLocales[] = {
    {1025, "ARA", "ar_SA"}, {1026, "BGR", "bg_BG"}, {1027, "CAT", "ca_ES"}, {1028, "CHT", "zh_TW"},
    {1029, "CSY", "cs_CZ"}, {1030, "DAN", "da_DK"}, {1031, "DEU", "de_DE"}, {1032, "ELL", "el_GR"},
    {1033, "ENU", "en_US"}, {1034, "ESP", "es_ES"}, {1035, "FIN", "fi_FI"}, {1036, "FRA", "fr_FR"},
    {1037, "HEB", "he_IL"}, {1038, "HUN", "hu_HU"}, {1039, "ISL", "is_IS"}, {1040, "ITA", "it_IT"},
    {1041, "JPN", "ja_JP"}, {1042, "KOR", "ko_KR"}, {1043, "NLD", "nl_NL"}, {1044, "NOR", "nb_NO"},
    {1045, "PLK", "pl_PL"}, {1046, "PTB", "pt_BR"}, {1048, "ROM", "ro_RO"}, {1049, "RUS", "ru_RU"},
    {1050, "HRV", "hr_HR"}, {1051, "SKY", "sk_SK"}, {1052, "SQI", "sq_AL"}, {1053, "SVE", "sv_SE"},
    {1054, "THA", "th_TH"}, {1055, "TRK", "tr_TR"}, {1057, "IND", "id_ID"}, {1058, "UKR", "uk_UA"},
    {1059, "BEL", "be_BY"}, {1060, "SLV", "sl_SI"}, {1061, "ETI", "et_EE"}, {1062, "LVI", "lv_LV"},
    {1063, "LTH", "lt_LT"}, {1065, "FAR", "fa_IR"}, {1066, "VIT", "vi_VN"}, {1071, "MKI", "mk_MK"},
    {1081, "HIN", "hi_IN"}, {1086, "MSL", "ms_MY"}, {2052, "CHS", "zh_CN"}, {2055, "DES", "de_CH"},
    {2057, "ENG", "en_GB"}, {2058, "ESM", "es_MX"}, {2060, "FRB", "fr_BE"}, {2064, "ITS", "it_CH"},
    {2067, "NLB", "nl_BE"}, {2068, "NON", "nn_NO"}, {2070, "PTG", "pt_PT"}, {3076, "ZHH", "zh_HK"},
    {3079, "DEA", "de_AT"}, {3081, "ENA", "en_AU"}, {3082, "ESN", "es_ES"}, {3084, "FRC", "fr_CA"},
    {4100, "ZHI", "zh_SG"}, {4103, "DEL", "de_LU"}, {4105, "ENC", "en_CA"}, {4108, "FRS", "fr_CH"},
    {5127, "DEC", "de_LI"}, {5129, "ENZ", "en_NZ"}, {5132, "FRL", "fr_LU"}, {6153, "ENI", "en_IE"},
};

}  // namespace

const TPFLocale* FindLocaleById(int lcid) {
  for (const TPFLocale& l : kLocales)
    if (l.lcid == lcid) return &l;
  return nullptr;
}

const TPFLocale* FindLocaleByAbbrev(const QString& abbrev) {
  for (const TPFLocale& l : kLocales)
    if (abbrev.compare(QLatin1String(l.abbrev), Qt::CaseInsensitive) == 0) return &l;
  return nullptr;
}

QString NativeLanguageName(int lcid) {
  const TPFLocale* l = FindLocaleById(lcid);
  if (l == nullptr) return QString();
  // Qt names the US variant "American English"; the plain language is meant here.
  const QLocale locale(lcid == 1033 ? QStringLiteral("en_001") : QString::fromLatin1(l->qtName));
  QString name = locale.nativeLanguageName();
  // Only the first character is upper-cased, with the locale's own casing rules, so "français"
  // becomes "Français" and the rest stays as Qt gives it.
  if (!name.isEmpty()) name[0] = locale.toUpper(name.left(1)).at(0);
  return name;
}

}  // namespace kv
