#include "app/setting_vars.h"

#include <string>

namespace korvan {

void bindSettings(xbase::Memvars::Scope& b, Settings& s, Runtime& rt) {
  b.bindRef("CHLINE", s.CHLINE);
  b.bindRef("CHADDR1", s.CHADDR1);
  b.bindRef("CHADDR2", s.CHADDR2);
  b.bindRef("CHADDR3", s.CHADDR3);
  b.bindRef("CHTAXID", s.CHTAXID);
  b.bindRef("CHBRANCH", s.CHBRANCH);
  for (int i = 0; i < 7; ++i) {
    b.bindRef("CFONT" + std::to_string(i), s.CFONT[i]);
    b.bindRef("CWIDTH" + std::to_string(i), s.CWIDTH[i]);
    b.bindRef("CHEIGHT" + std::to_string(i), s.CHEIGHT[i]);
  }
  for (int i = 0; i < 3; ++i) b.bindRef("CPEN" + std::to_string(i + 1), s.CPEN[i]);
  b.bindRef("NFONTRATIO", s.NFONTRATIO);
  b.bindRef("CDRV1", s.CDRV1);
  b.bindRef("CDRV2", s.CDRV2);
  b.bindRef("CDRV3", s.CDRV3);
  b.bindRef("CDRV4", s.CDRV4);
  b.bindRef("CCPORT", s.CCPORT);
  b.bindRef("CINDIC", s.CINDIC);
  b.bindRef("CINDAGG", s.CINDAGG);
  b.bindRef("CMODEL", s.CMODEL);
  b.bindRef("CSYSSOUND", s.CSYSSOUND);
  b.bindRef("CPAGEL", s.CPAGEL);
  b.bindRef("CPRINTER", s.CPRINTER);
  b.bindRef("CPRNFAC", s.CPRNFAC);
  b.bindRef("CPLENGHT", s.CPLENGHT);
  b.bindRef("CAUTOADJ", s.CAUTOADJ);
  b.bindRef("CMACHINE", s.CMACHINE);
  b.bindRef("CMOIST", s.CMOIST);
  b.bindRef("CSUBNAME", s.CSUBNAME);
  b.bindRef("CREMNAME2", s.CREMNAME2);
  b.bindRef("CREMNAME3", s.CREMNAME3);
  b.bindRef("CREMNAME4", s.CREMNAME4);
  b.bindRef("CVATRATE", s.CVATRATE);
  b.bindRef("SVAR1", s.SVAR1);
  b.bindRef("SVAR2", s.SVAR2);
  b.bindRef("SVAR3", s.SVAR3);
  b.bindRef("VFLOWRATE", s.VFLOWRATE);
  b.bindRef("VMIXTYPE", s.VMIXTYPE);
  b.bindRef("VMIXCAP", s.VMIXCAP);
  struct Num {
    const char* name;
    double Settings::*member;
  };
  static const Num numbers[] = {
      {"VMIXTM1", &Settings::VMIXTM1}, {"VMIXTM2", &Settings::VMIXTM2}, {"VMIXTM3", &Settings::VMIXTM3},
      {"VMIXTM4", &Settings::VMIXTM4}, {"VCMPAG1", &Settings::VCMPAG1}, {"VCMPAG2", &Settings::VCMPAG2},
      {"VCMPAG3", &Settings::VCMPAG3}, {"VCMPAG4", &Settings::VCMPAG4}, {"VCMPCM1", &Settings::VCMPCM1},
      {"VCMPCM2", &Settings::VCMPCM2}, {"VCMPCM3", &Settings::VCMPCM3}, {"VCMPCM4", &Settings::VCMPCM4},
      {"VCMPWT1", &Settings::VCMPWT1}, {"VCMPWT2", &Settings::VCMPWT2}, {"VCMPAD1", &Settings::VCMPAD1},
      {"VCMPAD2", &Settings::VCMPAD2}, {"VCMPAD3", &Settings::VCMPAD3}, {"VCMPAD4", &Settings::VCMPAD4},
      {"VMINAGG", &Settings::VMINAGG}, {"VMINCMT", &Settings::VMINCMT}, {"VMINWAT", &Settings::VMINWAT},
      {"VMINADD", &Settings::VMINADD}, {"VTIMAGG", &Settings::VTIMAGG}, {"VTIMCMT", &Settings::VTIMCMT},
      {"VTIMWAT", &Settings::VTIMWAT}, {"VTIMADD", &Settings::VTIMADD}, {"VWSTAGG", &Settings::VWSTAGG},
      {"VWSTCMT", &Settings::VWSTCMT}, {"VWSTWAT", &Settings::VWSTWAT}, {"VWSTADD", &Settings::VWSTADD},
      {"VDLYAGG", &Settings::VDLYAGG}, {"VDLYCMT", &Settings::VDLYCMT}, {"VDLYWAT", &Settings::VDLYWAT},
      {"VDLYADD", &Settings::VDLYADD}, {"VFLASH", &Settings::VFLASH},   {"VACTIVE", &Settings::VACTIVE},
      {"VRETRY", &Settings::VRETRY},   {"VDELAY", &Settings::VDELAY},   {"VSLOW", &Settings::VSLOW},
      {"VWAIT", &Settings::VWAIT},
  };
  for (const Num& n : numbers) b.bindRef(n.name, s.*(n.member));
  b.bindRef("VWAT_ADJ", s.VWAT_ADJ);

  b.bindRef("VARFILE", rt.VARFILE);
  b.bindRef("CCOMMSTAT", rt.CCOMMSTAT);
  b.bindRef("COUT", rt.COUT);
  b.bindRef("CINP", rt.CINP);
  b.bindArrayRef("CIND", rt.CIND);
  b.bindArrayRef("NWEIGHT", rt.NWEIGHT);
  b.bindArrayRef("AGWEIGHT", rt.AGWEIGHT);
  b.bindRef("CUSER", rt.CUSER);
  b.bindRef("CTRUSTEE", rt.CTRUSTEE);
}

}  // namespace korvan
