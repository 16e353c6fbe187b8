#pragma once
// The frames of the six device commands and the reading of replies. Plain
// functions over bytes so that the device link, the I/O test and the plant
// simulator share one definition of the wire format.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvan::devices {

inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr char CR = 0x0D;

// Command numbers.
enum Command : int { cmdOutput = 1, cmdWeight = 2, cmdSetPoint = 3, cmdMode = 4, cmdSwitches = 5, cmdZero = 6 };

inline constexpr std::size_t kStationReplyLength = 7;
inline constexpr std::size_t kIndicatorReplyLength = 26;

// Reply length awaited for a command: 7 for the output exchange, 26 otherwise.
std::size_t replyLength(int command);

// Address character -> address byte ("0".."9" -> 0x00..0x09); nothing when
// the character is not a digit (the device is not configured).
std::optional<std::uint8_t> addressByte(char c);

// Command 1: STX addr "W" low-outputs high-outputs ETX, from the 16-character image.
std::string outputFrame(std::uint8_t addr, std::string_view cout);
// Command 2: STX addr "R" "!" CR.
std::string weightFrame(std::uint8_t addr);
// Command 3: STX addr "s" point-digit five-digit-value CR. The value is in
// the indicator's counts (setPointCounts); its fraction is cut off,
// negatives become 0, only the rightmost five digits go.
std::string setPointFrame(std::uint8_t addr, int point, double value);
// Command 4: STX addr "F" code 0x20 CR, or with five 0x20 to an aggregate indicator.
std::string modeFrame(std::uint8_t addr, int code, bool aggregateIndicator);
// Command 5: STX addr "O" eight "0"/"1" CR.
std::string switchFrame(std::uint8_t addr, std::string_view pattern8);
// Command 6: STX addr "Z" CR.
std::string zeroFrame(std::uint8_t addr);

// The eight pattern characters for indicator i's switch image `cind`: model
// texts beginning "QZ77" put the image first, others last.
std::string switchPattern(std::string_view cmodel, std::string_view cind);
// The pattern for aggregate indicator n: the one switch character `sw`
// followed (QZ77) or preceded (other models) by seven "0".
std::string aggregateSwitchPattern(std::string_view cmodel, char sw);

// ZERO(value, 5): integer part, left-padded with "0", rightmost five characters.
std::string fiveDigits(double value);

// A weight in an indicator's own counts: kilograms times 10^decimals, the
// fraction of a count cut off (2.999999999 kg, a binary neighbour of 3 kg,
// is 300 counts at two decimals, not 299). Negatives give 0.
double setPointCounts(double kg, int decimals);
// The decimals an indicator's reply byte 19 stands for: "1" to "4", 0 for
// any other byte.
int decimalsOf(char byte19);

// The weight of an indicator reply (at least 26 bytes, as collected): bytes 3
// to 10 read as a decimal number, divided by 10^d when byte 19 is a digit d
// from "1" to "4". `decimals` receives d, or 0 when byte 19 is anything else.
double parseWeight(std::string_view reply, int* decimals = nullptr);


// A collected reply is complete when it holds `awaited` bytes or more and
// starts with STX. Completeness alone ends the wait for more bytes; whether
// the reply answers the request is replyAnswers' question.
inline bool replyValid(std::string_view reply, std::size_t awaited) {
  return reply.size() >= awaited && !reply.empty() && reply[0] == STX;
}

// The eight weight characters of an indicator reply read as a number and
// nothing else: blanks, an optional sign, digits with at most one point,
// blanks; at least one digit.
bool weightFieldValid(std::string_view field8);

// True when a collected reply answers `command` sent to address `addr`: it is
// complete, carries that address in byte 2, and its fields are whole. A
// station reply ends with ETX in byte 7; an indicator reply carries a
// readable weight in bytes 3 to 10 and a digit for the decimals in byte 19.
// On a shared line a reply from another device, a line noise that happens to
// start with STX, or an answer that came too late for the request before
// must never be taken for this device's answer.
bool replyAnswers(std::string_view reply, int command, std::uint8_t addr);

}  // namespace korvan::devices
