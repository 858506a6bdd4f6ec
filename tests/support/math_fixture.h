// A VM with the kernel's error services and the libraries of the math, dates, tables and
// memblock tests opened, and a way to call a global command with arguments so that its
// error comes back as the code of a protected call and its results stay on the stack.
#pragma once

#include "kernel/errors/errors.h"
#include "support/run_state.h"
#include "vm/api.h"
#include "vm/auxlib.h"
#include "vxasm/vxasm.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace libtest
{

// One argument of a command call.
struct Arg {
    enum Kind { Number, String, Nil, Bool, Light, Builder };
    Kind kind = Nil;
    double number = 0;
    std::string text;
    void *pointer = nullptr;
    std::function<void(VmState *)> build;

    Arg(double n) : kind(Number), number(n) {}
    Arg(int n) : kind(Number), number(n) {}
    Arg(const char *s) : kind(String), text(s) {}
    Arg(const std::string &s) : kind(String), text(s) {}
    Arg(std::function<void(VmState *)> f) : kind(Builder), build(std::move(f)) {}
    static Arg NilArg() { return Arg(Nil); }
    static Arg BoolArg(bool b)
    {
        Arg a(Bool);
        a.number = b ? 1 : 0;
        return a;
    }
    static Arg LightArg(void *p)
    {
        Arg a(Light);
        a.pointer = p;
        return a;
    }

    void Push(VmState *state) const
    {
        switch (kind) {
        case Number:
            lua_pushnumber(state, number);
            break;
        case String:
            lua_pushlstring(state, text.data(), text.size());
            break;
        case Nil:
            VmPushNil(state);
            break;
        case Bool:
            VmPushBoolean(state, number != 0);
            break;
        case Light:
            lua_pushlightuserdata(state, pointer);
            break;
        case Builder:
            build(state);
            break;
        }
    }

  private:
    explicit Arg(Kind k) : kind(k) {}
};

inline const Arg nil = Arg::NilArg();

// Pushes a list {v0, v1, ...} at keys 0, 1, ...
inline Arg List(std::initializer_list<Arg> items)
{
    std::vector<Arg> copy(items);
    return Arg(std::function<void(VmState *)>([copy](VmState *state) {
        lua_newtable(state);
        int index = 0;
        for (const Arg &item : copy) {
            item.Push(state);
            VmRawSetIndex(state, -2, index++);
        }
    }));
}

// Pushes a table of string keys.
inline Arg Fields(std::initializer_list<std::pair<const char *, Arg>> items)
{
    std::vector<std::pair<std::string, Arg>> copy;
    for (const auto &item : items)
        copy.emplace_back(item.first, item.second);
    return Arg(std::function<void(VmState *)>([copy](VmState *state) {
        lua_newtable(state);
        for (const auto &item : copy) {
            lua_pushstring(state, item.first.c_str());
            item.second.Push(state);
            lua_settable(state, -3);
        }
    }));
}

class CommandTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InstallKernelVmServices();
        state = VmOpen();
        ASSERT_NE(state, nullptr);
    }
    void TearDown() override
    {
        VmClose(state);
        VmSetHost(nullptr);
    }

    // Calls the global command with the arguments on an empty stack: the protected call's
    // code; the results are at 1 to Top().
    ErrorCode Call(const char *name, std::initializer_list<Arg> args = {})
    {
        return Call(name, std::vector<Arg>(args));
    }
    ErrorCode Call(const char *name, const std::vector<Arg> &args)
    {
        lua_settop(state, 0);
        VmPushCClosure(state, Invoke, 0);
        PushGlobal(name);
        for (const Arg &arg : args)
            arg.Push(state);
        return lua_pcall(state, static_cast<int>(args.size()) + 1, VM_MULTRET, 0);
    }

    // Calls the command from a script in the call form that hands its error code back as the
    // first result: the protected call's code is non-zero only for an error raised past that
    // form (one that ends the script); otherwise Number(1) is the command's code and its
    // results follow.
    ErrorCode CallErrorForm(const char *name, const std::vector<Arg> &args)
    {
        const std::string count = std::to_string(args.size() + 1);
        std::vector<uint8_t> chunk =
            vxasm::Assemble(".params " + count + "\n    callerr r0 " + count + " 0\n    return r0 0\n");
        lua_settop(state, 0);
        if (ErrorCode code = VmLoadBuffer(state, chunk.data(), chunk.size(), "=errorform")) return code;
        PushGlobal(name);
        for (const Arg &arg : args)
            arg.Push(state);
        return lua_pcall(state, static_cast<int>(args.size()) + 1, VM_MULTRET, 0);
    }

    // Calls the function below the arguments and raises the code that a command returns,
    // as the interpreter's call does.
    static int Invoke(VmState *s)
    {
        ErrorCode code = VmCall(s, lua_gettop(s) - 1, VM_MULTRET);
        if (code != 0) VmRaiseError(s, code);
        return lua_gettop(s);
    }

    // Pushes the global command of that name (looked up in lower case, as registered).
    void PushGlobal(const char *name)
    {
        std::string key(name);
        for (char &c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        lua_pushstring(state, key.c_str());
        lua_gettable(state, VM_GLOBALSINDEX);
    }

    int Top() { return lua_gettop(state); }
    double Number(int index) { return lua_tonumber(state, index); }
    std::string String(int index)
    {
        size_t length = VmStrLen(state, index);
        const char *text = VmToString(state, index);
        return text ? std::string(text, length) : std::string();
    }
    int Type(int index) { return lua_type(state, index); }

    // The raw value t[key] of the table at index, as a number or text.
    double NumberAt(int table, int key)
    {
        VmRawGetIndex(state, table, key);
        double value = lua_tonumber(state, -1);
        lua_settop(state, -2);
        return value;
    }
    int TypeAt(int table, int key)
    {
        VmRawGetIndex(state, table, key);
        int type = lua_type(state, -1);
        lua_settop(state, -2);
        return type;
    }
    std::string StringAt(int table, int key)
    {
        VmRawGetIndex(state, table, key);
        std::string text = String(-1);
        lua_settop(state, -2);
        return text;
    }
    double FieldNumber(int table, const char *key)
    {
        lua_pushstring(state, key);
        VmRawGet(state, table < 0 ? table - 1 : table);
        double value = lua_tonumber(state, -1);
        lua_settop(state, -2);
        return value;
    }

    VmState *state = nullptr;

  private:
    RunStateGuard runState_;
};

} // namespace libtest
