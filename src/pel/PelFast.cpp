// PelFastProgram: a compiled program decoded once per run into steps with resolved operands.
//
// Compiled code runs straight from its start to its End: there are no jumps. So the stack depth
// before every instruction is known before the run, and so are the variables every instruction
// touches. Decoding checks all of that once; code that would fail any check is left to RunPEL,
// which reports the fault at the instruction where it happens, exactly as before.
#include "pel/PelRun.h"

#include <algorithm>
#include <cstring>

namespace lumlog {

namespace {

using namespace pelrun;

enum FastOp : uint8_t {
    kEnd,
    kPush,        // push k
    kLoadScalar,  // push a scalar (its pending error first)
    kLoadElement, // push the element at data (constant indexes)
    kLoadArray,   // pop the indexes, push the element
    kStoreScalar,
    kStoreArray,
    kNegate,
    kSetErrors,
    kUnary,
    kFunction2,
    kBinary,        // pel: left and right on the stack
    kBinaryConst,   // pel: left on the stack, right k
    kBinaryElement, // pel: left on the stack, right the element at data
    kBinaryScalar,  // pel: left on the stack, right a scalar variable
    kAdd,
    kSub,
    kMul,
    kDiv,
    kAddConst,
    kSubConst,
    kMulConst,
    kDivConst,
    kAddElement,
    kSubElement,
    kMulElement,
    kDivElement,
    kData,      // DATA with its arguments on the stack
    kDataConst, // DATA(a, b) with constant arguments
    kOut,       // OUT with its digits on the stack
    kOutConst,  // OUT with constant digits a, b
    kOutField,  // the same, with digits TryWriteFixedField takes
    kIout,
    kIoutConst,
};

// A variable entry resolved against the variable space.
struct Var {
    int32_t offset = 0;
    int dims = 0;
    int16_t bounds[3] = {};
    int32_t data = 0;
    int64_t elements = 1;
};

// One instruction as read from the code.
struct Instruction {
    PelOp op = PelOp::End;
    double k = 0;   // PushConst
    Var var;        // LoadVar, StoreVar
    int texts = -1; // SetErrors
};

bool ReadVar(const uint8_t* code, int32_t codeSize, int32_t& pc, const uint8_t* vars, int32_t varSize,
             Var& v) {
    if (pc + 2 > codeSize)
        return false;
    v.offset = code[pc] | (code[pc + 1] << 8);
    pc += 2;
    if (v.offset % kPelEntrySize != 0 || v.offset + kPelEntrySize > varSize)
        return false;
    std::memcpy(v.bounds, vars + v.offset + 4, 6);
    uint16_t d;
    std::memcpy(&d, vars + v.offset + 12, 2);
    v.data = d;
    v.dims = 0;
    v.elements = 1;
    for (int i = 0; i < 3; ++i)
        if (v.bounds[i] > 0) {
            ++v.dims;
            v.elements *= v.bounds[i] + 1;
        }
    return v.data + v.elements * 8 <= varSize;
}

// The replacement texts of a SETERRORS, as RunPEL installs them. False for a damaged list or one
// with more than ten texts.
bool ReadTexts(const uint8_t* code, int32_t codeSize, int32_t& pc, PelErrorTexts& t, int& count) {
    return ReadErrorTexts(code, codeSize, pc, &t, count) == 0;
}

// Values an instruction takes from the stack and puts back.
void StackEffect(const Instruction& in, int& pops, int& pushes) {
    pops = 0;
    pushes = 0;
    switch (in.op) {
    case PelOp::PushConst: pushes = 1; break;
    case PelOp::LoadVar:
        pops = in.var.dims;
        pushes = 1;
        break;
    case PelOp::StoreVar: pops = in.var.dims + 1; break;
    case PelOp::Negate:
        pops = 1;
        pushes = 1;
        break;
    case PelOp::Data:
        pops = 2;
        pushes = 1;
        break;
    case PelOp::Iout: pops = 2; break;
    case PelOp::Out: pops = 3; break;
    default:
        if (IsBinary(in.op) || IsFunction2(in.op)) {
            pops = 2;
            pushes = 1;
        } else if (IsUnary(in.op)) {
            pops = 1;
            pushes = 1;
        }
        break;
    }
}

// The element of an array entry at constant indexes, or -1 when an index is outside its range
// (the step then stays a run-time index, which reports the error where it happens).
int32_t ConstantElement(const Var& v, const double* indexes) {
    int64_t linear = 0;
    for (int i = 0; i < v.dims; ++i) {
        const int64_t k = WholeNumber(indexes[i]);
        if (k < 0 || k > v.bounds[i])
            return -1;
        linear = linear * (v.bounds[i] + 1) + k;
    }
    return v.data + static_cast<int32_t>(linear) * 8;
}

bool Overlaps(int64_t a, int64_t aEnd, int64_t b, int64_t bEnd) { return a < bEnd && b < aEnd; }

// True when the variable space and the code lie apart in memory, so that no store to a variable
// can change the code the steps were made from.
bool ApartInMemory(const uint8_t* code, int32_t codeSize, const uint8_t* vars, int32_t varSize) {
    const auto codeAt = static_cast<int64_t>(reinterpret_cast<uintptr_t>(code));
    const auto varsAt = static_cast<int64_t>(reinterpret_cast<uintptr_t>(vars));
    return !Overlaps(codeAt, codeAt + codeSize, varsAt, varsAt + varSize);
}

// Reads what follows an instruction's code: the constant of PushConst, the entry of LoadVar and
// StoreVar, the replacement texts of SetErrors (added to texts and counts). False when it is damaged.
bool ReadOperand(const uint8_t* code, int32_t codeSize, int32_t& pc, const uint8_t* vars, int32_t varSize,
                 Instruction& in, std::vector<PelErrorTexts>& texts, std::vector<int>& counts) {
    if (in.op == PelOp::PushConst) {
        if (pc + 8 > codeSize)
            return false;
        std::memcpy(&in.k, code + pc, 8);
        pc += 8;
    } else if (in.op == PelOp::LoadVar || in.op == PelOp::StoreVar) {
        return ReadVar(code, codeSize, pc, vars, varSize, in.var);
    } else if (in.op == PelOp::SetErrors) {
        PelErrorTexts t;
        int count = 0;
        if (!ReadTexts(code, codeSize, pc, t, count))
            return false;
        in.texts = static_cast<int>(texts.size());
        texts.push_back(t);
        counts.push_back(count);
    }
    return true;
}

// Reads the instructions from start up to End (line marks left out) into list, checking the stack
// depth as RunPEL would. False for an unknown instruction, a damaged operand, code that runs off
// its end, a stack that runs dry or overflows, and values left on the stack at End.
bool ReadInstructions(const uint8_t* code, int32_t codeSize, int32_t start, const uint8_t* vars,
                      int32_t varSize, std::vector<Instruction>& list, std::vector<PelErrorTexts>& texts,
                      std::vector<int>& counts) {
    int depth = 0;
    int32_t pc = start;
    for (;;) {
        if (pc < 0 || pc >= codeSize)
            return false;
        Instruction in;
        in.op = static_cast<PelOp>(code[pc++]);
        if (in.op >= PelOp::Count_)
            return false;
        if (in.op == PelOp::End) {
            if (depth != 0)
                return false;
            list.push_back(in);
            return true;
        }
        if (in.op == PelOp::LineMark)
            continue;
        if (!ReadOperand(code, codeSize, pc, vars, varSize, in, texts, counts))
            return false;
        int pops = 0, pushes = 0;
        StackEffect(in, pops, pushes);
        if (depth < pops || depth - pops + pushes > kPelStackSize)
            return false;
        depth += pushes - pops;
        list.push_back(in);
    }
}

// True when no variable's data reaches an entry's bounds or data offset. Stores then never change
// an entry, so what was resolved from the entries stays true for the whole run.
bool EntriesOutOfReach(const std::vector<Instruction>& list) {
    std::vector<Var> entries;
    for (const Instruction& in : list)
        if (in.op == PelOp::LoadVar || in.op == PelOp::StoreVar)
            entries.push_back(in.var);
    for (const Var& a : entries)
        for (const Var& b : entries)
            if (Overlaps(a.data, a.data + a.elements * 8, b.offset + 4, b.offset + 10) ||
                Overlaps(a.data, a.data + a.elements * 8, b.offset + 12, b.offset + 14))
                return false;
    return true;
}

using Instructions = std::vector<Instruction>;

bool Is(const Instructions& list, size_t i, PelOp op) { return i < list.size() && list[i].op == op; }

// What an instruction does to the stack depth.
int DepthChange(const Instruction& in) {
    int pops = 0, pushes = 0;
    StackEffect(in, pops, pushes);
    return pushes - pops;
}

// The fused step of DATA(constant, constant), OUT with constant digits or IOUT with constant
// digits starting at i. Returns the instructions it spans, 0 (and s untouched) if none starts there.
size_t ConstantArguments(const Instructions& list, size_t i, PelStep& s) {
    if (Is(list, i, PelOp::PushConst) && Is(list, i + 1, PelOp::PushConst) && Is(list, i + 2, PelOp::Data)) {
        s.op = kDataConst;
        s.a = WholeNumber(list[i].k);
        s.b = WholeNumber(list[i + 1].k);
        return 3;
    }
    if (Is(list, i, PelOp::PushConst) && Is(list, i + 1, PelOp::PushConst) && Is(list, i + 2, PelOp::Out)) {
        s.a = std::min<int64_t>(WholeNumber(list[i].k), 1000000);
        s.b = std::min<int64_t>(WholeNumber(list[i + 1].k), 1000000);
        const bool field = s.a >= 0 && s.a <= kFixedFieldLeft && s.b >= 0 && s.b <= kFixedFieldRight;
        s.op = field ? kOutField : kOutConst;
        return 3;
    }
    if (Is(list, i, PelOp::PushConst) && Is(list, i + 1, PelOp::Iout)) {
        s.op = kIoutConst;
        s.a = WholeNumber(list[i].k);
        return 2;
    }
    return 0;
}

// A pure right operand at i: a constant (s.k, s.data null), or an array element at constant
// indexes, the indexes pushed as constants just before it (s.data). Returns the instructions it
// spans, 0 if none.
size_t PureOperand(const Instructions& list, size_t i, uint8_t* vars, PelStep& s) {
    size_t m = 0;
    double idx[3];
    while (m < 3 && Is(list, i + m, PelOp::PushConst)) {
        idx[m] = list[i + m].k;
        ++m;
    }
    if (m && Is(list, i + m, PelOp::LoadVar) && list[i + m].var.dims == static_cast<int>(m)) {
        const int32_t at = ConstantElement(list[i + m].var, idx);
        if (at >= 0) {
            s.data = vars + at;
            return m + 1;
        }
    }
    if (m) {
        s.k = list[i].k;
        s.data = nullptr;
        return 1;
    }
    return 0;
}

// The step of an operator whose right operand is a constant or an element at constant indexes.
uint8_t OperatorWithOperand(PelOp op, bool constant) {
    switch (op) {
    case PelOp::Add: return constant ? kAddConst : kAddElement;
    case PelOp::Sub: return constant ? kSubConst : kSubElement;
    case PelOp::Mul: return constant ? kMulConst : kMulElement;
    case PelOp::Div: return constant ? kDivConst : kDivElement;
    default: return constant ? kBinaryConst : kBinaryElement;
    }
}

// The fused step of an operator with a pure right operand starting at i, or of an element at
// constant indexes pushed on its own. Returns the instructions it spans, 0 (and s untouched) if
// none starts there.
size_t PureOperandStep(const Instructions& list, size_t i, uint8_t* vars, PelStep& s) {
    PelStep r = s;
    const size_t m = PureOperand(list, i, vars, r);
    if (m && i + m < list.size() && IsBinary(list[i + m].op)) {
        const PelOp op = list[i + m].op;
        r.pel = static_cast<uint8_t>(op);
        r.op = OperatorWithOperand(op, r.data == nullptr);
        s = r;
        return m + 1;
    }
    if (m > 1) {
        r.op = kLoadElement;
        s = r;
        return m;
    }
    return 0;
}

// The fused step of an operator with a scalar variable as its right operand starting at i.
// Returns the instructions it spans, 0 (and s untouched) if none starts there.
size_t ScalarOperandStep(const Instructions& list, size_t i, uint8_t* vars, PelStep& s) {
    const Instruction& in = list[i];
    if (in.op != PelOp::LoadVar || in.var.dims != 0 || i + 1 >= list.size() || !IsBinary(list[i + 1].op))
        return 0;
    s.op = kBinaryScalar;
    s.pel = static_cast<uint8_t>(list[i + 1].op);
    s.data = vars + in.var.data;
    s.status = vars + in.var.offset + 10;
    return 2;
}

// The step of an operator or function with its operands on the stack.
uint8_t OperatorStep(PelOp op) {
    switch (op) {
    case PelOp::Add: return kAdd;
    case PelOp::Sub: return kSub;
    case PelOp::Mul: return kMul;
    case PelOp::Div: return kDiv;
    default:
        if (IsBinary(op))
            return kBinary;
        if (IsFunction2(op))
            return kFunction2;
        return kUnary;
    }
}

// One instruction as a step of its own.
void SingleStep(const Instruction& in, uint8_t* vars, PelStep& s) {
    switch (in.op) {
    case PelOp::End: s.op = kEnd; break;
    case PelOp::PushConst:
        s.op = kPush;
        s.k = in.k;
        break;
    case PelOp::LoadVar:
    case PelOp::StoreVar:
        s.dims = static_cast<uint8_t>(in.var.dims);
        std::copy(in.var.bounds, in.var.bounds + 3, s.bounds);
        s.data = vars + in.var.data;
        s.status = vars + in.var.offset + 10;
        if (in.op == PelOp::LoadVar)
            s.op = in.var.dims ? kLoadArray : kLoadScalar;
        else
            s.op = in.var.dims ? kStoreArray : kStoreScalar;
        break;
    case PelOp::Negate: s.op = kNegate; break;
    case PelOp::SetErrors:
        s.op = kSetErrors;
        s.texts = in.texts;
        break;
    case PelOp::Data: s.op = kData; break;
    case PelOp::Iout: s.op = kIout; break;
    case PelOp::Out: s.op = kOut; break;
    default:
        s.pel = static_cast<uint8_t>(in.op);
        s.op = OperatorStep(in.op);
        break;
    }
}

// Turns the instructions into steps: the sequences compiled programs are made of become single
// steps (tried in this order), every other instruction a step of its own. Each step records the
// stack depth before it.
void MakeSteps(const Instructions& list, uint8_t* vars, std::vector<PelStep>& steps) {
    steps.reserve(list.size());
    int depth = 0;
    for (size_t i = 0; i < list.size();) {
        PelStep s;
        s.depth = static_cast<int16_t>(depth);
        size_t spans = ConstantArguments(list, i, s);
        if (!spans)
            spans = PureOperandStep(list, i, vars, s);
        if (!spans)
            spans = ScalarOperandStep(list, i, vars, s);
        if (!spans) {
            SingleStep(list[i], vars, s);
            spans = 1;
        }
        steps.push_back(s);
        // A fused step leaves the stack as the instructions it stands for would.
        for (size_t j = i; j < i + spans; ++j)
            depth += DepthChange(list[j]);
        i += spans;
    }
}

} // namespace

bool PelFastProgram::Decode(const uint8_t* code, int32_t codeSize, int32_t start, uint8_t* vars,
                            int32_t varSize) {
    steps_.clear();
    texts_.clear();
    textCounts_.clear();
    if (!code || !vars || codeSize <= 0 || varSize <= 0 || start < 0 || start >= codeSize)
        return false;
    if (!ApartInMemory(code, codeSize, vars, varSize))
        return false;
    std::vector<Instruction> list;
    if (!ReadInstructions(code, codeSize, start, vars, varSize, list, texts_, textCounts_))
        return false;
    if (!EntriesOutOfReach(list)) {
        texts_.clear();
        textCounts_.clear();
        return false;
    }
    MakeSteps(list, vars, steps_);
    return true;
}

namespace {

// The element an array step addresses with the indexes below top; the indexes are checked
// against the bounds as RunPEL checks them.
inline int ArrayElement(const PelStep& p, const double* indexes, uint8_t*& where) {
    int64_t linear = 0;
    for (int i = 0; i < p.dims; ++i) {
        const int64_t k = WholeNumber(indexes[i]);
        if (k < 0 || k > p.bounds[i])
            return kPelIndex;
        linear = linear * (p.bounds[i] + 1) + k;
    }
    where = p.data + linear * 8;
    return 0;
}

inline double Element(const uint8_t* at) {
    double v;
    std::memcpy(&v, at, 8);
    return v;
}

} // namespace

int PelFastProgram::Run(PelRunContext& c) const {
    if (c.firstRow && c.texts)
        c.texts->SetDefaults();
    RowState s;
    s.separator = SeparatorOf(c);
    const bool plainText = c.textMode && !c.standard;
    double st[kPelStackSize + 1];
    auto stop = [](int code) { return code; };
    auto output = [&](double value, bool whole, int64_t left, int64_t right) {
        return WriteOutput(c, s, value, whole, left, right);
    };
    auto fixedField = [&](double value, int64_t left, int64_t right) __attribute__((always_inline)) {
        const int column = s.outColumn, err = s.err;
        if (!(plainText && c.end - c.cursor > kFixedFieldRoom &&
              TryWriteFixedField(c.cursor, s, c.texts, value, static_cast<int>(left),
                                 static_cast<int>(right))))
            return false;
        KeepOutputValue(c, column, err, value, false, right);
        return true;
    };

    for (const PelStep* p = steps_.data();; ++p) {
        double* const top = st + p->depth; // the first free place on the stack
        switch (p->op) {
        case kEnd: return stop(0);
        case kPush: top[0] = p->k; break;
        case kLoadScalar: {
            int16_t status;
            std::memcpy(&status, p->status, 2);
            if (!s.err)
                s.err = status;
            top[0] = s.err ? 1.0 : Element(p->data);
            break;
        }
        case kLoadElement: top[0] = Element(p->data); break;
        case kLoadArray: {
            uint8_t* where = nullptr;
            if (int r = ArrayElement(*p, top - p->dims, where))
                return stop(r);
            top[-p->dims] = Element(where);
            break;
        }
        case kStoreScalar: {
            if (c.standard && s.dataUsed)
                return stop(kPelStandardStore);
            const auto status = static_cast<int16_t>(s.err);
            std::memcpy(p->status, &status, 2);
            std::memcpy(p->data, &top[-1], 8);
            s.err = 0;
            break;
        }
        case kStoreArray: {
            if (c.standard && s.dataUsed)
                return stop(kPelStandardStore);
            if (s.err)
                return stop(kPelArrayStore);
            uint8_t* where = nullptr;
            if (int r = ArrayElement(*p, top - p->dims, where))
                return stop(r);
            std::memcpy(where, &top[-p->dims - 1], 8);
            break;
        }
        case kNegate: top[-1] = -top[-1]; break;
        case kSetErrors:
            if (c.texts) {
                const PelErrorTexts& t = texts_[static_cast<size_t>(p->texts)];
                for (int i = 0; i < textCounts_[static_cast<size_t>(p->texts)]; ++i) {
                    std::memcpy(c.texts->text[i], t.text[i], t.length[i] + 1u);
                    c.texts->length[i] = t.length[i];
                }
            }
            break;
        case kUnary: top[-1] = Unary(static_cast<PelOp>(p->pel), top[-1], s.err); break;
        case kFunction2: top[-2] = Function2(static_cast<PelOp>(p->pel), top[-2], top[-1], s.err); break;
        case kBinary: top[-2] = Binary(static_cast<PelOp>(p->pel), top[-2], top[-1], s.err); break;
        case kBinaryConst: top[-1] = Binary(static_cast<PelOp>(p->pel), top[-1], p->k, s.err); break;
        case kBinaryElement:
            top[-1] = Binary(static_cast<PelOp>(p->pel), top[-1], Element(p->data), s.err);
            break;
        case kBinaryScalar: {
            int16_t status;
            std::memcpy(&status, p->status, 2);
            if (!s.err)
                s.err = status;
            const double right = s.err ? 1.0 : Element(p->data);
            top[-1] = Binary(static_cast<PelOp>(p->pel), top[-1], right, s.err);
            break;
        }
        case kAdd: top[-2] = Binary(PelOp::Add, top[-2], top[-1], s.err); break;
        case kSub: top[-2] = Binary(PelOp::Sub, top[-2], top[-1], s.err); break;
        case kMul: top[-2] = Binary(PelOp::Mul, top[-2], top[-1], s.err); break;
        case kDiv: top[-2] = Binary(PelOp::Div, top[-2], top[-1], s.err); break;
        case kAddConst: top[-1] = Binary(PelOp::Add, top[-1], p->k, s.err); break;
        case kSubConst: top[-1] = Binary(PelOp::Sub, top[-1], p->k, s.err); break;
        case kMulConst: top[-1] = Binary(PelOp::Mul, top[-1], p->k, s.err); break;
        case kDivConst: top[-1] = Binary(PelOp::Div, top[-1], p->k, s.err); break;
        case kAddElement: top[-1] = Binary(PelOp::Add, top[-1], Element(p->data), s.err); break;
        case kSubElement: top[-1] = Binary(PelOp::Sub, top[-1], Element(p->data), s.err); break;
        case kMulElement: top[-1] = Binary(PelOp::Mul, top[-1], Element(p->data), s.err); break;
        case kDivElement: top[-1] = Binary(PelOp::Div, top[-1], Element(p->data), s.err); break;
        case kData:
            if (int r = ReadData(c, s, WholeNumber(top[-2]), WholeNumber(top[-1]), top[-2]))
                return stop(r);
            break;
        case kDataConst:
            if (int r = ReadData(c, s, p->a, p->b, top[0]))
                return stop(r);
            break;
        case kOut: {
            const int64_t right = std::min<int64_t>(WholeNumber(top[-1]), 1000000);
            const int64_t left = std::min<int64_t>(WholeNumber(top[-2]), 1000000);
            if (left >= 0 && left <= kFixedFieldLeft && right >= 0 && right <= kFixedFieldRight &&
                fixedField(top[-3], left, right))
                break;
            if (int r = output(top[-3], false, left, right))
                return stop(r);
            break;
        }
        case kOutField:
            if (fixedField(top[-1], p->a, p->b))
                break;
            [[fallthrough]];
        case kOutConst:
            if (int r = output(top[-1], false, p->a, p->b))
                return stop(r);
            break;
        case kIout:
            if (int r = output(top[-2], true, WholeNumber(top[-1]), 0))
                return stop(r);
            break;
        case kIoutConst:
            if (int r = output(top[-1], true, p->a, 0))
                return stop(r);
            break;
        default: __builtin_unreachable(); // Decode makes no other steps
        }
    }
}

} // namespace lumlog
