// The overview's figures as the chart layer's page: titles, bars, heat map
// and list with German labels; one description for the dialog, the printer
// and the files of "zt48 --uebersicht".
#pragma once
#include "plbild.h"
#include "uebersicht.h"

PlBild UebersichtBild(const tUebersicht &u);
