/*
 * Builds the byte frames sent to the station and the indicators, and checks and reads their
 * replies. Every outgoing frame starts with head(): STX, the address byte from addressByte, and a
 * command letter. It ends with ETX for the output frame and CR for all others. A collected reply
 * is first found complete by replyValid against replyLength(command). replyAnswers then checks its
 * address and fields before parseWeight reads a weight from it. setPointCounts turns kilograms
 * into the indicator's counts with the decimals from decimalsOf, and setPointFrame sends them
 * through fiveDigits.
 */
#include "devices/protocol.h"

#include "xbase/text/number.h"

#include <algorithm>
#include <cmath>

#include "devices/images.h"

namespace korvan::devices {

std::size_t replyLength(int command) {
  // Every command number other than cmdOutput, including numbers outside the enum, awaits the
  // longer indicator reply.
  return command == cmdOutput ? kStationReplyLength : kIndicatorReplyLength;
}

std::optional<std::uint8_t> addressByte(char c) {
  if (c < '0' || c > '9') return std::nullopt;
  return static_cast<std::uint8_t>(c - '0');
}

namespace {
std::string head(std::uint8_t addr, char letter) {
  std::string f;
  f += STX;
  f += static_cast<char>(addr);
  f += letter;
  return f;
}
}  // namespace

std::string outputFrame(std::uint8_t addr, std::string_view cout) {
  std::string image(cout);
  // Shorter images are padded on the left with '0'. Longer ones lose their leftmost characters,
  // since only the last 16 are read below.
  if (image.size() < 16) image.insert(0, 16 - image.size(), '0');
  std::string f = head(addr, 'W');
  // The rightmost eight characters form the first data byte and the eight before them the second.
  // Image "1" pads to fifteen '0' and a '1', so "00000001" goes first.
  f += static_cast<char>(BIN2DEC(std::string_view(image).substr(image.size() - 8)));
  f += static_cast<char>(BIN2DEC(std::string_view(image).substr(image.size() - 16, 8)));
  f += ETX;
  return f;
}

std::string weightFrame(std::uint8_t addr) {
  std::string f = head(addr, 'R');
  f += '!';
  f += CR;
  return f;
}

std::string fiveDigits(double value) {
  // Infinity, NaN and negatives all send "00000".
  if (!std::isfinite(value) || value < 0) value = 0;
  // Only the rightmost five digits are sent, so reduce before converting.
  double whole = std::fmod(std::trunc(value), 100000.0);
  // 123456.7 truncates to 123456 and reduces to 23456; 42.9 becomes 42 and is padded to "00042".
  std::string digits = std::to_string(static_cast<long>(whole));
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return digits;
}

double setPointCounts(double kg, int decimals) {
  if (!std::isfinite(kg) || kg <= 0) return 0;
  // Decimals outside 0..4 are clamped, so 7 acts as 4. The added 1e-6 keeps a value just under a
  // whole count from flooring one short; 1.5 kg at one decimal gives 15.
  return std::floor(kg * std::pow(10.0, std::clamp(decimals, 0, 4)) + 1e-6);
}

// A '0' byte and digits above '4' both mean no decimals.
int decimalsOf(char byte19) { return byte19 >= '1' && byte19 <= '4' ? byte19 - '0' : 0; }

std::string setPointFrame(std::uint8_t addr, int point, double value) {
  std::string f = head(addr, 's');
  // The point is reduced to one digit, and negatives wrap into 0..9: point 12 sends '2', point -1
  // sends '9'.
  f += static_cast<char>('0' + (point % 10 + 10) % 10);
  f += fiveDigits(value);
  f += CR;
  return f;
}

std::string modeFrame(std::uint8_t addr, int code, bool aggregateIndicator) {
  std::string f = head(addr, 'F');
  // The code goes as its raw low byte, not as a digit character.
  f += static_cast<char>(static_cast<std::uint8_t>(code));
  f.append(aggregateIndicator ? 5 : 1, ' ');
  f += CR;
  return f;
}

std::string switchFrame(std::uint8_t addr, std::string_view pattern8) {
  std::string f = head(addr, 'O');
  // The pattern is cut to eight characters and padded on the right with '0': "101" becomes
  // "10100000".
  std::string p(pattern8.substr(0, 8));
  p.resize(8, '0');
  f += p;
  f += CR;
  return f;
}

std::string zeroFrame(std::uint8_t addr) {
  std::string f = head(addr, 'Z');
  f += CR;
  return f;
}

std::string switchPattern(std::string_view cmodel, std::string_view cind) {
  // Only the first four characters of the image count, padded with '0': "11" becomes "1100".
  std::string image(cind.substr(0, 4));
  image.resize(4, '0');
  // With "1100", the matching model prefix gives "11000000" and other models give "00001100".
  return cmodel.substr(0, 4) == "QZ77" ? image + "0000" : "0000" + image;
}

std::string aggregateSwitchPattern(std::string_view cmodel, char sw) {
  return cmodel.substr(0, 4) == "QZ77" ? std::string(1, sw) + "0000000" : "0000000" + std::string(1, sw);
}


double parseWeight(std::string_view reply, int* decimals) {
  // Bytes 3 to 10 are read; a reply of two bytes or fewer gives weight 0.
  double w = reply.size() > 2 ? leadingNumber(reply.substr(2, 8)) : 0;
  const int d = reply.size() >= 19 ? decimalsOf(reply[18]) : 0;
  if (decimals) *decimals = d;
  // Eight weight characters reading 12345 with byte 19 '2' give 123.45.
  return w / std::pow(10.0, d);
}

bool weightFieldValid(std::string_view f) {
  if (f.size() < 8) return false;
  f = f.substr(0, 8);
  std::size_t i = 0;
  while (i < f.size() && f[i] == ' ') ++i;
  bool digits = false;
  i = numberEnd(f, i, digits);
  while (i < f.size() && f[i] == ' ') ++i;
  return digits && i == f.size();
}

bool replyAnswers(std::string_view reply, int command, std::uint8_t addr) {
  const std::size_t awaited = replyLength(command);
  if (!replyValid(reply, awaited)) return false;
  // The address byte is compared raw with the one the frame carried.
  if (static_cast<std::uint8_t>(reply[1]) != addr) return false;
  if (command == cmdOutput) return reply[6] == ETX;
  // Any digit is accepted in byte 19, but parseWeight scales only for '1' to '4'.
  return weightFieldValid(reply.substr(2, 8)) && reply[18] >= '0' && reply[18] <= '9';
}

}  // namespace korvan::devices
