// The user's language and country, the runtime's language and country tables, the
// environment, calendar-time conversion, random bytes and the directory-monitor stubs.
#include "platform/linux/os_linux.h"

#include "common/memory.h"
#include "platform/environment.h"
#include "plugins/vxplugin.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

// The rows hold their texts rather than pointers to them, so that the loader has nothing to
// relocate here at every start.
struct LanguageRow {
    // Two lower-case letters and the terminator; OsSystemLanguage compares exactly these two
    // letters with the start of the locale.
    char iso[3];
    // Size in bytes, not letters: accented letters take two bytes in UTF-8, so "português" needs
    // 10 bytes plus the terminator. An empty text marks a language without a native name, which
    // OsLanguageName turns into null.
    char nativeName[12]; // only languages with catalogs have one
    // The longest entry, "norwegiannynorsk", takes 16 bytes plus the terminator. A literal that
    // does not fit the array is rejected when compiling, so a longer name needs a larger size
    // here.
    char englishName[20];
    // The number callers pass and receive for the language. It is independent of the row's
    // position, so rows may be reordered but not renumbered without changing what callers see. 0
    // is a real language (English) and cannot serve as "not found".
    int code;
};

// Languages with catalogs first, then Russian and the codes 19 upwards.
const LanguageRow kLanguages[] = {
    {"da", "dansk", "danish", 8},
    {"de", "deutsch", "german", 1},
    {"en", "english", "english", 0},
    {"es", "español", "spanish", 5},
    {"fr", "français", "french", 4},
    {"el", "greek", "greek", 13},
    {"it", "italiano", "italian", 3},
    {"hu", "magyar", "hungarian", 12},
    {"nl", "nederlands", "dutch", 2},
    {"no", "norsk", "norwegian", 10},
    {"pl", "polski", "polish", 11},
    {"pt", "português", "portuguese", 6},
    {"fi", "suomi", "finnish", 9},
    {"sv", "svenska", "swedish", 7},
    {"tr", "türkçe", "turkish", 15},
    {"cs", "čeština", "czech", 14},
    {"hr", "hrvatski", "croatian", 16},
    {"ru", "", "russian", 17},
    {"ab", "", "abkhazian", 19},
    {"aa", "", "afar", 20},
    {"af", "", "afrikaans", 21},
    {"ak", "", "akan", 22},
    {"sq", "", "albanian", 23},
    {"am", "", "amharic", 24},
    {"ar", "", "arabic", 25},
    {"an", "", "aragonese", 26},
    {"hy", "", "armenian", 27},
    {"as", "", "assamese", 28},
    {"av", "", "avaric", 29},
    {"ae", "", "avestan", 30},
    {"ay", "", "aymara", 31},
    {"az", "", "azerbaijani", 32},
    {"bm", "", "bambara", 33},
    {"ba", "", "bashkir", 34},
    {"eu", "", "basque", 35},
    {"be", "", "belarusian", 36},
    {"bn", "", "bengali", 37},
    {"bh", "", "bihari", 38},
    {"bi", "", "bislama", 39},
    {"bs", "", "bosnian", 40},
    {"br", "", "breton", 41},
    {"bg", "", "bulgarian", 42},
    {"my", "", "burmese", 43},
    {"ca", "", "catalan", 44},
    {"ch", "", "chamorro", 45},
    {"ce", "", "chechen", 46},
    {"ny", "", "chichewa", 47},
    {"zh", "", "chinese", 48},
    {"cv", "", "chuvash", 49},
    {"kw", "", "cornish", 50},
    {"co", "", "corsican", 51},
    {"cr", "", "cree", 52},
    {"dv", "", "divehi", 53},
    {"dz", "", "dzongkha", 54},
    {"eo", "", "esperanto", 55},
    {"et", "", "estonian", 56},
    {"ee", "", "ewe", 57},
    {"fo", "", "faroese", 58},
    {"fj", "", "fijian", 59},
    {"ff", "", "fulah", 60},
    {"gl", "", "galician", 61},
    {"ka", "", "georgian", 62},
    {"kl", "", "greenlandic", 63},
    {"gn", "", "guarani", 64},
    {"gu", "", "gujarati", 65},
    {"ht", "", "haitian", 66},
    {"ha", "", "hausa", 67},
    {"he", "", "hebrew", 68},
    {"hz", "", "herero", 69},
    {"hi", "", "hindi", 70},
    {"ho", "", "hirimotu", 71},
    {"ia", "", "interlingua", 72},
    {"id", "", "indonesian", 73},
    {"ie", "", "interlingue", 74},
    {"ga", "", "irish", 75},
    {"ig", "", "igbo", 76},
    {"ik", "", "inupiaq", 77},
    {"io", "", "ido", 78},
    {"is", "", "icelandic", 79},
    {"iu", "", "inuktitut", 80},
    {"ja", "", "japanese", 81},
    {"jv", "", "javanese", 82},
    {"kn", "", "kannada", 83},
    {"kr", "", "kanuri", 84},
    {"ks", "", "kashmiri", 85},
    {"kk", "", "kazakh", 86},
    {"km", "", "centralkhmer", 87},
    {"ki", "", "kikuyu", 88},
    {"rw", "", "kinyarwanda", 89},
    {"ky", "", "kirghiz", 90},
    {"kv", "", "komi", 91},
    {"kg", "", "kongo", 92},
    {"ko", "", "korean", 93},
    {"ku", "", "kurdish", 94},
    {"kj", "", "kuanyama", 95},
    {"la", "", "latin", 96},
    {"lb", "", "luxembourgish", 97},
    {"lg", "", "ganda", 98},
    {"li", "", "limburgan", 99},
    {"ln", "", "lingala", 100},
    {"lo", "", "lao", 101},
    {"lt", "", "lithuanian", 102},
    {"lu", "", "lubakatanga", 103},
    {"lv", "", "latvian", 104},
    {"gv", "", "manx", 105},
    {"mk", "", "macedonian", 106},
    {"mg", "", "malagasy", 107},
    {"ms", "", "malay", 108},
    {"ml", "", "malayalam", 109},
    {"mt", "", "maltese", 110},
    {"mi", "", "maori", 111},
    {"mr", "", "marathi", 112},
    {"mh", "", "marshallese", 113},
    {"mn", "", "mongolian", 114},
    {"na", "", "nauru", 115},
    {"nv", "", "navajo", 116},
    {"nd", "", "northndebele", 117},
    {"ne", "", "nepali", 118},
    {"ng", "", "ndonga", 119},
    {"nb", "", "norwegianbokmal", 120},
    {"nn", "", "norwegiannynorsk", 121},
    {"ii", "", "sichuanyi", 122},
    {"nr", "", "southndebele", 123},
    {"oc", "", "occitan", 124},
    {"oj", "", "ojibwa", 125},
    {"cu", "", "churchslavic", 126},
    {"om", "", "oromo", 127},
    {"or", "", "oriya", 128},
    {"os", "", "ossetian", 129},
    {"pa", "", "panjabi", 130},
    {"pi", "", "pali", 131},
    {"fa", "", "persian", 132},
    {"ps", "", "pashto", 133},
    {"qu", "", "quechua", 134},
    {"rm", "", "romansh", 135},
    {"rn", "", "rundi", 136},
    {"ro", "", "romanian", 137},
    {"sa", "", "sanskrit", 138},
    {"sc", "", "sardinian", 139},
    {"sd", "", "sindhi", 140},
    {"se", "", "northernsami", 141},
    {"sm", "", "samoan", 142},
    {"sg", "", "sango", 143},
    {"sr", "", "serbian", 144},
    {"gd", "", "gaelic", 145},
    {"sn", "", "shona", 146},
    {"si", "", "sinhala", 147},
    {"sk", "", "slovak", 148},
    {"sl", "", "slovenian", 149},
    {"so", "", "somali", 150},
    {"st", "", "southernsotho", 151},
    {"su", "", "sundanese", 152},
    {"sw", "", "swahili", 153},
    {"ss", "", "swati", 154},
    {"ta", "", "tamil", 155},
    {"te", "", "telugu", 156},
    {"tg", "", "tajik", 157},
    {"th", "", "thai", 158},
    {"ti", "", "tigrinya", 159},
    {"bo", "", "tibetan", 160},
    {"tk", "", "turkmen", 161},
    {"tl", "", "tagalog", 162},
    {"tn", "", "tswana", 163},
    {"to", "", "tonga", 164},
    {"ts", "", "tsonga", 165},
    {"tt", "", "tatar", 166},
    {"tw", "", "twi", 167},
    {"ty", "", "tahitian", 168},
    {"ug", "", "uighur", 169},
    {"uk", "", "ukrainian", 170},
    {"ur", "", "urdu", 171},
    {"uz", "", "uzbek", 172},
    {"ve", "", "venda", 173},
    {"vi", "", "vietnamese", 174},
    {"wa", "", "walloon", 175},
    {"cy", "", "welsh", 176},
    {"wo", "", "wolof", 177},
    {"fy", "", "westernfrisian", 178},
    {"xh", "", "xhosa", 179},
    {"yi", "", "yiddish", 180},
    {"yo", "", "yoruba", 181},
    {"za", "", "zhuang", 182},
    {"zu", "", "zulu", 183},
};

// One country: the two-letter code matched against the locale, the three-letter code handed out
// beside it, and the runtime's number. Like the language rows it holds its texts in place, so
// pointers given to callers lead straight into the table.
struct CountryRow {
    char alpha2[3];
    char alpha3[4];
    // Not unique: GB and UK both carry 0. As 0 is a real country, failure has to be reported
    // separately, through COUNTRY_UNKNOWN or a zero return value.
    int code;
};

// Both lookups scan from the top and stop at the first match, so order matters where a code is
// repeated. A locale with either GB or UK gives 0, while looking up 0 gives the GB row because it
// stands first.
const CountryRow kCountries[] = {
    {"AD", "AND", 36},  // ANDORRA
    {"AU", "AUS", 2},   // AUSTRALIA
    {"AT", "AUT", 34},  // AUSTRIA
    {"BE", "BEL", 3},   // BELGIUM
    {"BG", "BGR", 4},   // BULGARIA
    {"BR", "BRA", 5},   // BRAZIL
    {"CA", "CAN", 6},   // CANADA
    {"CH", "CHE", 29},  // SWITZERLAND
    {"CZ", "CZE", 7},   // CZECHREPUBLIC
    {"DK", "DNK", 8},   // DENMARK
    {"DE", "DEU", 9},   // GERMANY
    {"ES", "ESP", 10},  // SPAIN
    {"FI", "FIN", 30},  // FINLAND
    {"FR", "FRA", 11},  // FRANCE
    {"GB", "GBR", 0},   // UK
    {"UK", "GBR", 0},   // UK
    {"GR", "GRE", 12},  // GREECE
    {"IT", "ITA", 13},  // ITALY
    {"IE", "IRL", 33},  // IRELAND
    {"IS", "ISL", 35},  // ICELAND
    {"LI", "LIE", 14},  // LIECHTENSTEIN
    {"LT", "LTU", 15},  // LITHUANIA
    {"LU", "LUX", 16},  // LUXEMBOURG
    {"HU", "HUN", 17},  // HUNGARY
    {"MT", "MLT", 18},  // MALTA
    {"MC", "MCO", 19},  // MONACO
    {"NL", "NLD", 20},  // NETHERLANDS
    {"NO", "NOR", 21},  // NORWAY
    {"PL", "POL", 22},  // POLAND
    {"PT", "PRT", 23},  // PORTUGAL
    {"RO", "ROU", 24},  // ROMANIA
    {"RU", "RUS", 25},  // RUSSIA
    {"SM", "SMR", 26},  // SANMARINO
    {"SE", "SWE", 31},  // SWEDEN
    {"SK", "SVK", 27},  // SLOVAKIA
    {"SI", "SVN", 28},  // SLOVENIA
    {"TR", "TUR", 32},  // TURKEY
    {"UA", "UKR", 37},  // UKRAINE
    {"US", "USA", 1},   // USA
    {"AF", "AFG", 39},  // AFGHANISTAN
    {"AX", "ALA", 40},  // ALANDISLANDS
    {"AL", "ALB", 41},  // ALBANIA
    {"DZ", "DZA", 42},  // ALGERIA
    {"AS", "ASM", 43},  // AMERICANSAMOA
    {"AO", "AGO", 44},  // ANGOLA
    {"AI", "AIA", 45},  // ANGUILLA
    {"AQ", "ATA", 46},  // ANTARCTICA
    {"AG", "ATG", 47},  // ANTIGUAANDBARBUDA
    {"AR", "ARG", 48},  // ARGENTINA
    {"AM", "ARM", 49},  // ARMENIA
    {"AW", "ABW", 50},  // ARUBA
    {"AZ", "AZE", 51},  // AZERBAIJAN
    {"BS", "BHS", 52},  // BAHAMAS
    {"BH", "BHR", 53},  // BAHRAIN
    {"BD", "BGD", 54},  // BANGLADESH
    {"BB", "BRB", 55},  // BARBADOS
    {"BY", "BLR", 56},  // BELARUS
    {"BZ", "BLZ", 57},  // BELIZE
    {"BJ", "BEN", 58},  // BENIN
    {"BM", "BMU", 59},  // BERMUDA
    {"BT", "BTN", 60},  // BHUTAN
    {"BO", "BOL", 61},  // BOLIVIA
    {"BQ", "BES", 62},  // BESISLANDS
    {"BA", "BIH", 63},  // BOSNIAANDHERZEGOVINA
    {"BW", "BWA", 64},  // BOTSWANA
    {"BV", "BVT", 65},  // BOUVETISLAND
    {"BN", "BRN", 66},  // BRUNEI
    {"BF", "BFA", 67},  // BURKINAFASO
    {"BI", "BDI", 68},  // BURUNDI
    {"CV", "CPV", 71},  // CAPEVERDE
    {"KH", "KHM", 69},  // CAMBODIA
    {"CM", "CMR", 70},  // CAMEROON
    {"KY", "CYM", 72},  // CAYMANISLANDS
    {"CF", "CAF", 73},  // CENTRALAFRICANREPUBLIC
    {"TD", "TCD", 74},  // CHAD
    {"CL", "CHL", 75},  // CHILE
    {"CN", "CHN", 76},  // CHINA
    {"CX", "CXR", 77},  // CHRISTMASISLAND
    {"CC", "CCK", 78},  // COCOSISLANDS
    {"CO", "COL", 79},  // COLOMBIA
    {"KM", "COM", 80},  // COMOROS
    {"CG", "COG", 81},  // CONGO
    {"CK", "COK", 82},  // COOKISLANDS
    {"CR", "CRI", 83},  // COSTARICA
    {"HR", "HRV", 85},  // CROATIA
    {"CU", "CUB", 86},  // CUBA
    {"CW", "CUW", 87},  // CURACAO
    {"CY", "CYP", 88},  // CYPRUS
    {"DJ", "DJI", 89},  // DJIBOUTI
    {"DM", "DMA", 90},  // DOMINICA
    {"DO", "DOM", 91},  // DOMINICANREPUBLIC
    {"CD", "COD", 92},  // DRCONGO
    {"EC", "ECU", 93},  // ECUADOR
    {"EG", "EGY", 94},  // EGYPT
    {"SV", "SLV", 95},  // ELSALVADOR
    {"GQ", "GNQ", 96},  // EQUATORIALGUINEA
    {"ER", "ERI", 97},  // ERITREA
    {"EE", "EST", 98},  // ESTONIA
    {"ET", "ETH", 99},  // ETHIOPIA
    {"FK", "FLK", 100}, // FALKLANDISLANDS
    {"FO", "FRO", 101}, // FAROEISLANDS
    {"FJ", "FJI", 102}, // FIJI
    {"GF", "GUF", 103}, // FRENCHGUIANA
    {"PF", "PYF", 104}, // FRENCHPOLYNESIA
    {"GA", "GAB", 105}, // GABON
    {"GM", "GMB", 106}, // GAMBIA
    {"GE", "GEO", 107}, // GEORGIA
    {"GH", "GHA", 108}, // GHANA
    {"GI", "GIB", 109}, // GIBRALTAR
    {"GL", "GRL", 110}, // GREENLAND
    {"GD", "GRD", 111}, // GRENADA
    {"GP", "GLP", 112}, // GUADELOUPE
    {"GU", "GUM", 113}, // GUAM
    {"GT", "GTM", 114}, // GUATEMALA
    {"GG", "GGY", 115}, // GUERNSEY
    {"GN", "GIN", 116}, // GUINEA
    {"GW", "GNB", 117}, // GUINEABISSAU
    {"GY", "GUY", 118}, // GUYANA
    {"HT", "HTI", 119}, // HAITI
    {"VA", "VAT", 120}, // HOLYSEE
    {"HN", "HND", 121}, // HONDURAS
    {"HK", "HKG", 122}, // HONGKONG
    {"IN", "IND", 123}, // INDIA
    {"ID", "IDN", 124}, // INDONESIA
    {"IR", "IRN", 125}, // IRAN
    {"IQ", "IRQ", 126}, // IRAQ
    {"IM", "IMN", 127}, // ISLEOFMAN
    {"IL", "ISR", 128}, // ISRAEL
    {"CI", "CIV", 84},  // IVORYCOAST
    {"JM", "JAM", 129}, // JAMAICA
    {"JP", "JPN", 130}, // JAPAN
    {"JE", "JEY", 131}, // JERSEY
    {"JO", "JOR", 132}, // JORDAN
    {"KZ", "KAZ", 133}, // KAZAKHSTAN
    {"KE", "KEN", 134}, // KENYA
    {"KI", "KIR", 135}, // KIRIBATI
    {"KP", "PRK", 136}, // NORTHKOREA
    {"KR", "KOR", 137}, // SOUTHKOREA
    {"KW", "KWT", 138}, // KUWAIT
    {"KG", "KGZ", 139}, // KYRGYZSTAN
    {"LA", "LAO", 140}, // LAOS
    {"LV", "LVA", 141}, // LATVIA
    {"LB", "LBN", 142}, // LEBANON
    {"LS", "LSO", 143}, // LESOTHO
    {"LR", "LBR", 144}, // LIBERIA
    {"LY", "LBY", 145}, // LIBYA
    {"MO", "MAC", 146}, // MACAO
    {"MK", "MKD", 147}, // MACEDONIA
    {"MG", "MDG", 148}, // MADAGASCAR
    {"MW", "MWI", 149}, // MALAWI
    {"MY", "MYS", 150}, // MALAYSIA
    {"MV", "MDV", 151}, // MALDIVES
    {"ML", "MLI", 152}, // MALI
    {"MH", "MHL", 153}, // MARSHALLISLANDS
    {"MQ", "MTQ", 154}, // MARTINIQUE
    {"MR", "MRT", 155}, // MAURITANIA
    {"MU", "MUS", 156}, // MAURITIUS
    {"YT", "MYT", 157}, // MAYOTTE
    {"MX", "MEX", 158}, // MEXICO
    {"FM", "FSM", 159}, // MICRONESIA
    {"MD", "MDA", 160}, // MOLDOVA
    {"MN", "MNG", 161}, // MONGOLIA
    {"ME", "MNE", 162}, // MONTENEGRO
    {"MS", "MSR", 163}, // MONTSERRAT
    {"MA", "MAR", 164}, // MOROCCO
    {"MZ", "MOZ", 165}, // MOZAMBIQUE
    {"MM", "MMR", 166}, // MYANMAR
    {"NA", "NAM", 167}, // NAMIBIA
    {"NR", "NRU", 168}, // NAURU
    {"NP", "NPL", 169}, // NEPAL
    {"NC", "NCL", 170}, // NEWCALEDONIA
    {"NZ", "NZL", 171}, // NEWZEALAND
    {"NI", "NIC", 172}, // NICARAGUA
    {"NE", "NER", 173}, // NIGER
    {"NG", "NGA", 174}, // NIGERIA
    {"NU", "NIU", 175}, // NIUE
    {"NF", "NFK", 176}, // NORFOLKISLAND
    {"OM", "OMN", 177}, // OMAN
    {"PK", "PAK", 178}, // PAKISTAN
    {"PW", "PLW", 179}, // PALAU
    {"PS", "PSE", 180}, // PALESTINE
    {"PA", "PAN", 181}, // PANAMA
    {"PG", "PNG", 182}, // PAPUANEWGUINEA
    {"PY", "PRY", 183}, // PARAGUAY
    {"PE", "PER", 184}, // PERU
    {"PH", "PHL", 185}, // PHILIPPINES
    {"PN", "PCN", 186}, // PITCAIRN
    {"PR", "PRI", 187}, // PUERTORICO
    {"QA", "QAT", 188}, // QATAR
    {"RE", "REU", 189}, // REUNION
    {"RW", "RWA", 190}, // RWANDA
    {"BL", "BLM", 191}, // SAINTBARTHELEMY
    {"SH", "SHN", 192}, // SAINTHELENA
    {"KN", "KNA", 193}, // SAINTKITTSANDNEVIS
    {"LC", "LCA", 194}, // SAINTLUCIA
    {"VC", "VCT", 195}, // SAINTVINCENT
    {"WS", "WSM", 196}, // SAMOA
    {"ST", "STP", 197}, // SAOTOMEANDPRINCIPE
    {"SA", "SAU", 198}, // SAUDIARABIA
    {"SN", "SEN", 199}, // SENEGAL
    {"RS", "SRB", 200}, // SERBIA
    {"SC", "SYC", 201}, // SEYCHELLES
    {"SL", "SLE", 202}, // SIERRALEONE
    {"SG", "SGP", 203}, // SINGAPORE
    {"SB", "SLB", 204}, // SOLOMONISLANDS
    {"SO", "SOM", 205}, // SOMALIA
    {"ZA", "ZAF", 206}, // SOUTHAFRICA
    {"SS", "SSD", 207}, // SOUTHSUDAN
    {"LK", "LKA", 208}, // SRILANKA
    {"SD", "SDN", 209}, // SUDAN
    {"SR", "SUR", 210}, // SURINAME
    {"SZ", "SWZ", 211}, // SWAZILAND
    {"SY", "SYR", 212}, // SYRIA
    {"TW", "TWN", 213}, // TAIWAN
    {"TJ", "TJK", 214}, // TAJIKISTAN
    {"TZ", "TZA", 215}, // TANZANIA
    {"TH", "THA", 216}, // THAILAND
    {"TL", "TLS", 217}, // TIMOR
    {"TG", "TGO", 218}, // TOGO
    {"TO", "TON", 219}, // TONGA
    {"TT", "TTO", 220}, // TRINIDADANDTOBAGO
    {"TN", "TUN", 221}, // TUNISIA
    {"TM", "TKM", 222}, // TURKMENISTAN
    {"TV", "TUV", 223}, // TUVALU
    {"UG", "UGA", 224}, // UGANDA
    {"AE", "ARE", 225}, // UAE
    {"UY", "URY", 226}, // URUGUAY
    {"UZ", "UZB", 227}, // UZBEKISTAN
    {"VU", "VUT", 228}, // VANUATU
    {"VE", "VEN", 229}, // VENEZUELA
    {"VN", "VNM", 230}, // VIETNAM
    {"YE", "YEM", 231}, // YEMEN
    {"ZM", "ZMB", 232}, // ZAMBIA
};

// Linear search by the runtime's number, shared by the language lookups below. The result points
// into the constant table, so it stays valid for the whole run and must not be freed; a number
// without a row, such as 18 or a negative one, gives null.
const LanguageRow *FindLanguage(int code)
{
    for (const LanguageRow &row : kLanguages) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

} // namespace

// Takes the language from the first two characters of the user's locale and ignores the rest:
// "de_AT.UTF-8" matches the row "de" and gives 1. A locale whose first two characters match no row
// gives LANGUAGE_UNKNOWN.
int OsSystemLanguage()
{
    // The string has to stay in a local variable, because lang points into its characters until
    // the search ends.
    std::string locale = OsUserLocale();
    const char *lang = locale.c_str();
    // Sorts out an empty locale and one-letter ones such as "C" before the search. The first
    // character is tested first, so nothing behind the terminator is read.
    if (!lang[0] || !lang[1]) return LANGUAGE_UNKNOWN;
    for (const LanguageRow &row : kLanguages) {
        // The comparison is case-sensitive and stops after two characters: "POSIX" finds no row,
        // as no code is written in capitals.
        if (std::strncmp(row.iso, lang, 2) == 0) return row.code;
    }
    return LANGUAGE_UNKNOWN;
}

// Takes the country from the two characters after the first underscore of the locale:
// "de_AT.UTF-8" gives "AT" and so 34. The language part plays no role, and a locale without an
// underscore, such as "de" or "C", gives COUNTRY_UNKNOWN.
int OsSystemCountry()
{
    std::string locale = OsUserLocale();
    const char *underscore = std::strchr(locale.c_str(), '_');
    if (!underscore) return COUNTRY_UNKNOWN;
    const char *code = underscore + 1;
    // With an underscore at the very end, code[0] is the terminator and the test stops there; a
    // single letter after it is refused as well.
    if (!code[0] || !code[1]) return COUNTRY_UNKNOWN;
    for (const CountryRow &row : kCountries) {
        // Limiting the comparison to two characters leaves out an encoding or modifier that
        // follows, such as ".UTF-8" or "@euro".
        if (std::strncmp(row.alpha2, code, 2) == 0) return row.code;
    }
    return COUNTRY_UNKNOWN;
}

// Returns 1 and fills the outputs, or returns 0 and leaves them as they were, so callers must test
// the result before using them. The texts belong to the constant table: they need no freeing and
// stay valid.
int OsGetLanguageInfo(int code, const char **iso, const char **englishName)
{
    const LanguageRow *row = FindLanguage(code);
    if (!row) return 0;
    // Either output may be null when the caller wants only the other one.
    if (iso) *iso = row->iso;
    if (englishName) *englishName = row->englishName;
    return 1;
}

// Follows the same contract as OsGetLanguageInfo: 1 with the wanted outputs filled, 0 with them
// untouched, and texts owned by the table. Code 34 gives "AT" and "AUT"; code 0 gives "GB" and
// "GBR", the first of its two rows.
int OsGetCountryInfo(int code, const char **alpha2, const char **alpha3)
{
    for (const CountryRow &row : kCountries) {
        if (row.code == code) {
            if (alpha2) *alpha2 = row.alpha2;
            if (alpha3) *alpha3 = row.alpha3;
            return 1;
        }
    }
    return 0;
}

// Null has two causes here: the number has no row, or its row has an empty native name. Code 1
// gives "deutsch", while 17 gives null although Russian is in the table. OsOpenCatalog relies on
// this null to go straight to the English folder name.
const char *OsLanguageName(int code)
{
    const LanguageRow *row = FindLanguage(code);
    return row && row->nativeName[0] ? row->nativeName : nullptr;
}

// Unlike OsLanguageName, this gives null only for a number without a row, since each row has an
// English name; 17 gives "russian".
const char *OsLanguageEnglishName(int code)
{
    const LanguageRow *row = FindLanguage(code);
    return row ? row->englishName : nullptr;
}

// ---- Environment ----------------------------------------------------------------------

char *OsGetEnv(const char *name)
{
    // A null name is treated like a variable that is not set, as getenv itself must not be given
    // null.
    const char *value = name ? std::getenv(name) : nullptr;
    if (!value) return nullptr;
    // The caller gets its own copy because the text getenv returns may change or vanish with a
    // later change to the environment. The extra byte holds the terminator, so a variable that is
    // set but empty gives an allocated "" and not null.
    auto *copy = static_cast<char *>(MemAlloc(std::strlen(value) + 1, 0));
    // When the allocation fails, null is returned, which callers cannot tell from an unset
    // variable.
    if (copy) std::strcpy(copy, value);
    return copy;
}

// Returns 0 on success and OS_ERR_SET_ENV otherwise. A null value is an error and does not remove
// the variable; OsUnsetEnv does that.
int OsSetEnv(const char *name, const char *value)
{
    if (!name || !value) return OS_ERR_SET_ENV;
    // The 1 lets setenv replace an existing value. It copies both texts, so the caller may release
    // them afterwards; it fails for an empty name or one that contains "=".
    return setenv(name, value, 1) == 0 ? 0 : OS_ERR_SET_ENV;
}

// Returns 0 in every case: a null name is skipped, and removing a variable that is not set is no
// error to unsetenv either.
int OsUnsetEnv(const char *name)
{
    if (name) unsetenv(name);
    return 0;
}

// ---- Calendar time ----------------------------------------------------------------------

void OsLocalTime(const time_t *times, DateTimeRecord *out, int n)
{
    // The index n applies to times alone: element n is read, but the result goes to the single
    // record out points to.
    tm parts{};
    // The _r variant writes into the local parts and not into a buffer shared by the whole
    // process. It returns null when the year does not fit its int field; the record is then reset,
    // so no old values remain in it.
    if (!localtime_r(&times[n], &parts)) {
        *out = DateTimeRecord{};
        return;
    }
    out->seconds = parts.tm_sec;
    out->minutes = parts.tm_min;
    out->hours = parts.tm_hour;
    out->day = parts.tm_mday;
    // The month stays counted from 0, so January is 0 and December 11, while the day counts from
    // 1. OsMakeTime expects the same numbering.
    out->month = parts.tm_mon;
    // tm counts years from 1900 and the record holds the full year: 124 becomes 2024.
    out->year = parts.tm_year + 1900;
}

// The reverse of OsLocalTime: reads one record as local time and stores the result in element n of
// times. It returns 1 on success; on 0 that element keeps its old value.
int OsMakeTime(const DateTimeRecord *in, time_t *times, int n)
{
    // Keeps the subtraction of 1900 below from overflowing, which is undefined for int. The
    // smallest year let through is INT_MIN + 1900, which becomes exactly INT_MIN.
    if (in->year < INT_MIN + 1900) return 0;
    tm parts{};
    parts.tm_sec = in->seconds;
    parts.tm_min = in->minutes;
    parts.tm_hour = in->hours;
    parts.tm_mday = in->day;
    // Fields outside their usual range are passed on as they are, since mktime carries them over:
    // month 12 of 2024 becomes January 2025, and day 0 the last day of the month before.
    parts.tm_mon = in->month;
    parts.tm_year = in->year - 1900;
    parts.tm_isdst = -1; // the system decides on daylight saving time
    // mktime returns -1 on failure, but also for the valid time one second before the epoch,
    // 1969-12-31 23:59:59 UTC. Clearing errno first lets the check below tell the two apart;
    // without this, an error left by an earlier call could make that valid time look like a
    // failure.
    errno = 0;
    // mktime writes the normalized fields back into its argument; that is the local parts, so the
    // caller's record is unchanged.
    time_t result = mktime(&parts);
    if (result == static_cast<time_t>(-1) && errno != 0) return 0;
    times[n] = result;
    return 1;
}

// ---- Random bytes and directory monitors --------------------------------------------------

int OsRandomBytes(void *buffer, size_t n)
{
    // O_CLOEXEC keeps the descriptor from being inherited by programs started while it is open, as
    // another thread might do.
    int descriptor = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    // Nothing has been written to the buffer at this point.
    if (descriptor < 0) return 0;
    auto *out = static_cast<unsigned char *>(buffer);
    size_t got = 0;
    // One read may deliver fewer bytes than asked for, so the loop goes on until n are there. With
    // n = 0 it does not run at all and the function returns 1.
    while (got < n) {
        // Continues behind the bytes already stored: if 60 of 100 have arrived, the next read asks
        // for 40 at out + 60.
        ssize_t r = read(descriptor, out + got, n - got);
        // A signal that interrupts the read before any data arrived is no failure; the same
        // request is repeated.
        if (r < 0 && errno == EINTR) continue;
        // Any other error, or an end of file, ends the loop; going on after a 0 would repeat
        // forever. It also ensures that r is positive when it is converted to size_t below.
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    close(descriptor);
    // Success means the whole buffer was filled. On 0 the start of the buffer may already have
    // been overwritten, so its content must not be used as a result.
    return got == n ? 1 : 0;
}

// Gives null for every path without reading path or touching record, so no monitor is ever started
// here.
void *OsMonitorDirectory(const char *path, void *record)
{
    return nullptr;
}

// Hands back the pointer it was given without using or releasing it; the null from
// OsMonitorDirectory therefore comes back as null.
void *OsStopMonitorDirectory(void *watcher)
{
    return watcher;
}
