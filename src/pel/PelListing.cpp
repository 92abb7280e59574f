// Names of the PEL instructions and a readable listing of compiled code.
#include "pel/Pel.h"

#include <cstdio>
#include <cstring>

namespace lumlog {

namespace {
// One name per PelOp, in the order of the enumeration.
const char* const kOpNames[] = {
    "END",  "PUSH", "LOAD", "STORE", "NEG",  "LINE", "SETERRORS", "AND",  "OR",   "EOR",  "EQ",  "NE",
    "GT",   "LT",   "LE",   "GE",    "ADD",  "SUB",  "MUL",       "DIV",  "MOD",  "FMOD", "POW", "NOT",
    "LN",   "EXP",  "LOG",  "SIN",   "COS",  "TAN",  "ASIN",      "ACOS", "ATAN", "ABS",  "RND", "TRUN",
    "SIGN", "MAX",  "MIN",  "CIRC",  "POLE", "MAG",  "HEAL",      "DATA", "IOUT", "OUT",
};
// Keeps the name table and the enumeration the same length, so PelOpName can index the table by
// the enumeration value.
static_assert(sizeof kOpNames / sizeof kOpNames[0] == static_cast<size_t>(PelOp::Count_),
              "every instruction needs its name");
} // namespace

// Gives "?" for any value at or past Count_, so a listing can print bytes that are not
// instructions.
const char* PelOpName(PelOp op) {
    auto i = static_cast<size_t>(op);
    return i < static_cast<size_t>(PelOp::Count_) ? kOpNames[i] : "?";
}

// Walks the code from its first byte, one instruction per line, until End or the end of the code;
// a REPEAT mark is printed before the instruction at repeatEntry.
std::string ListPEL(const uint8_t* code, int32_t codeSize, int32_t repeatEntry, const uint8_t* vars,
                    int32_t varSize) {
    std::string out;
    int32_t pc = 0;
    while (pc < codeSize) {
        if (pc == repeatEntry)
            out += "-- REPEAT --\n";
        auto op = static_cast<PelOp>(code[pc++]);
        out += PelOpName(op);
        // An operand cut off by the end of the code is not read: only the name is printed, and pc
        // stays just after the opcode byte.
        if (op == PelOp::PushConst && pc + 8 <= codeSize) {
            double v;
            std::memcpy(&v, code + pc, 8);
            pc += 8;
            char buf[40];
            // %.17g prints enough digits to give the same double back, e.g. 0.1 as
            // 0.10000000000000001.
            std::snprintf(buf, sizeof buf, " %.17g", v);
            out += buf;
        } else if ((op == PelOp::LoadVar || op == PelOp::StoreVar) && pc + 2 <= codeSize) {
            // The entry offset is two bytes, low byte first: the bytes 0x10 0x00 give 16.
            int32_t entry = code[pc] | (code[pc + 1] << 8);
            pc += 2;
            out += ' ';
            // Prints up to the first four bytes of the entry, stopping at a zero byte; an entry
            // past the variable space prints nothing after the blank.
            if (entry + kPelEntrySize <= varSize)
                for (int i = 0; i < 4 && vars[entry + i]; ++i)
                    out += static_cast<char>(vars[entry + i]);
        } else if (op == PelOp::SetErrors) {
            out += ' ';
            // Copies the texts as they stand up to their ';'; the ';' is printed even when the
            // code ends without one.
            while (pc < codeSize && code[pc] != ';')
                out += static_cast<char>(code[pc++]);
            out += ';';
            ++pc;
        }
        out += '\n';
        if (op == PelOp::End)
            break;
    }
    return out;
}

} // namespace lumlog
