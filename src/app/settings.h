#pragma once
// The global settings read from the configuration file and the run-time state
// shared by the device link and the batching engine. Members keep the names
// that expression texts (macros, ticket and report templates) read them by.
// Texts are code page 874 bytes; numbers are the converted, clamped values.
// Keys, defaults and clamps are listed once, in the settings table
// (settings_table.h). The numbers here start at those defaults, so that code
// working without a configuration file sees the same values (a test keeps the
// two equal); texts start empty until the configuration is read.
#include <array>
#include <map>
#include <string>

namespace korvan {

struct Settings {
  // [Data] company data
  std::string CHLINE, CHADDR1, CHADDR2, CHADDR3, CHTAXID, CHBRANCH;
  // [Font] faces, widths, heights (index 0..6), pens 1..3 (index 0..2)
  std::array<std::string, 7> CFONT, CWIDTH, CHEIGHT;
  std::array<std::string, 3> CPEN;
  double NFONTRATIO = 1.5;
  // [Path] Windows-form directories, each ending with a backslash
  std::string CDRV1, CDRV2, CDRV3, CDRV4;
  // [Comm]
  std::string CCPORT, CINDIC, CINDAGG, CMODEL;
  std::string commDevice;  // [Comm] Device: serial device path; empty = the system's device of COM n (Env::comPortDevice)
  // [Misc]
  std::string CSYSSOUND, CPAGEL, CPRINTER;
  double CPRNFAC = 2.0;
  std::string CPLENGHT, CAUTOADJ, CMACHINE, CMOIST;
  std::string CPLANT;  // [Misc] Plant: tells the plants of a group apart in the group's database
  // [Var]
  std::string CSUBNAME, CREMNAME2, CREMNAME3, CREMNAME4, CVATRATE;
  // [Macro]
  std::string SVAR1, SVAR2, SVAR3;
  // [Set]
  double VFLOWRATE = 1;
  std::string VMIXTYPE = "11111";
  double VMIXCAP = 1;
  double VMIXTM1 = 0, VMIXTM2 = 0, VMIXTM3 = 0, VMIXTM4 = 0;
  double VCMPAG1 = 0, VCMPAG2 = 0, VCMPAG3 = 0, VCMPAG4 = 0;
  double VCMPCM1 = 0, VCMPCM2 = 0, VCMPCM3 = 0, VCMPCM4 = 0;
  double VCMPWT1 = 0, VCMPWT2 = 0;
  double VCMPAD1 = 0, VCMPAD2 = 0, VCMPAD3 = 0, VCMPAD4 = 0;
  double VMINAGG = 0, VMINCMT = 0, VMINWAT = 0, VMINADD = 0;
  double VTIMAGG = 0, VTIMCMT = 0, VTIMWAT = 0, VTIMADD = 0;
  double VWSTAGG = 0, VWSTCMT = 0, VWSTWAT = 0, VWSTADD = 0;
  double VDLYAGG = 0, VDLYCMT = 0, VDLYWAT = 0, VDLYADD = 0;
  double VFLASH = 2;
  // Batch tolerances in per cent of the target (aggregates, cement, water,
  // additives) and the least dose each scale is to weigh, kg.
  double VTOLAGG = 2, VTOLCMT = 1, VTOLWAT = 1.5, VTOLADD = 3;
  double VLOWAGG = 0, VLOWCMT = 0, VLOWWAT = 0, VLOWADD = 0;
  // [Process]
  double VACTIVE = 100, VRETRY = 1, VDELAY = 0.2, VSLOW = 0.4, VWAIT = 0.5;
  std::string VWAT_ADJ = "10";

  // The decimals each number setting carried in the text it was read from or
  // the value assigned to it, by global name ("2.50" -> 2): SAVEINI writes at
  // least that many, so a plant's "MixCap=2.50" stays "2.50".
  std::map<std::string, int, std::less<>> decimals;
};

// Run-time state created at start-up (not read from the file).
struct Runtime {
  std::string VARFILE;                 // the configuration path
  std::string CCOMMSTAT = "-------";   // one character per device
  std::string COUT = std::string(16, '0');  // output n is character 17-n
  std::string CINP = std::string(8, '0');   // input n is character 9-n
  std::array<std::string, 4> CIND{"0000", "0000", "0000", "0000"};  // switch n is char 5-n
  std::array<double, 4> NWEIGHT{};     // indicators 1..4 (aggregates, cement, water, additives)
  std::array<double, 4> AGWEIGHT{};    // the four aggregate indicators
  std::string CUSER;                   // logged-in user code
  std::string CTRUSTEE;                // rights string of the user

  // Start-up step 8: every image and weight back to zero.
  void resetImages() {
    COUT = std::string(16, '0');
    CINP = std::string(8, '0');
    CIND = {"0000", "0000", "0000", "0000"};
    NWEIGHT = {};
    AGWEIGHT = {};
  }
};

}  // namespace korvan
