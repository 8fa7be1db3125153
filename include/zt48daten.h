// Records shared by the program and its data files: the last call of an
// extension, a charge total, and the settings. Packed, little-endian byte
// images of the files "ZT48Vgb.Dat", "ZT48Geb.Dat" and "ZT48Cfg.Dat".
#pragma once
#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "data files are little-endian byte images");

#pragma pack(push, 1)

// Last charged call of an extension (and a call of the call list).
struct tVbgDatentyp {
    char TlnNr[7];     // extension label; the evaluation leaves it zero
    char Datum[9];     // dd.mm.yy as the telephone system prints it
    char Uhrzeit[6];   // hh:mm
    char Ziel[14];     // destination, 13 characters, blanks included
    char Einheiten[6]; // units, 5 characters as printed
    char Betrag[14];   // amount, 13 characters as printed
};

// Charge total of an extension or of the whole telephone system.
struct tGebDatentyp {
    char Datum[9];     // workstation's date at reception, dd.mm.yy
    char Uhrzeit[6];   // workstation's time at reception, hh:mm
    char Einheiten[6]; // total units as printed
    char Betrag[14];   // total amount as printed
};

// Program settings.
struct tSetuptyp {
    uint16_t ComPortNr;      // 1..4
    char ComPort[5];         // "COM1".."COM4"
    char BezTln[8][21];      // names of extensions 11..18
    char szCfgFileName[260]; // telephone system's configurator file
    int32_t blZT48;          // 1 = "Kavro ZT48", 0 = "Norvi 415"
    char szPbkFileName[260]; // fax program's phone book
};

#pragma pack(pop)

static_assert(sizeof(tVbgDatentyp) == 56);
static_assert(offsetof(tVbgDatentyp, TlnNr) == 0);
static_assert(offsetof(tVbgDatentyp, Datum) == 7);
static_assert(offsetof(tVbgDatentyp, Uhrzeit) == 16);
static_assert(offsetof(tVbgDatentyp, Ziel) == 22);
static_assert(offsetof(tVbgDatentyp, Einheiten) == 36);
static_assert(offsetof(tVbgDatentyp, Betrag) == 42);

static_assert(sizeof(tGebDatentyp) == 35);
static_assert(offsetof(tGebDatentyp, Datum) == 0);
static_assert(offsetof(tGebDatentyp, Uhrzeit) == 9);
static_assert(offsetof(tGebDatentyp, Einheiten) == 15);
static_assert(offsetof(tGebDatentyp, Betrag) == 21);

static_assert(sizeof(tSetuptyp) == 699);
static_assert(offsetof(tSetuptyp, ComPortNr) == 0);
static_assert(offsetof(tSetuptyp, ComPort) == 2);
static_assert(offsetof(tSetuptyp, BezTln) == 7);
static_assert(offsetof(tSetuptyp, BezTln) + 7 * 21 == 154);
static_assert(offsetof(tSetuptyp, szCfgFileName) == 175);
static_assert(offsetof(tSetuptyp, blZT48) == 435);
static_assert(offsetof(tSetuptyp, szPbkFileName) == 439);

// Number of extensions (11..18) and of charge-total records (the extensions
// and the whole system at index TLN_GESAMT).
enum { TLN_ANZ = 8, GEB_ANZ = 9, TLN_GESAMT = 8, TLN_ERSTE = 11, TLN_LETZTE = 18 };
