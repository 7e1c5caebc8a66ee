#pragma once

// The option table's setters. Each takes an option's value into the command,
// or says why it is refused (the parser puts the option's name before that);
// the templates set the field they are made for.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"

namespace request {

// A whole number from lowest to highest, all of text.
std::optional<int> ParseIntFrom(std::string_view text, int lowest, int highest);
std::string Quoted(const std::string& value);

// A field of the command, or of its capture options, by a pointer to it.
template <typename Value>
Value& FieldOf(Command& command, Value Command::*field)
{
    return command.*field;
}
template <typename Value>
Value& FieldOf(Command& command, Value CaptureOptions::*field)
{
    return command.capture.*field;
}

constexpr char kFileNameEmpty[] = "the file name is empty";
constexpr char kFormatEmpty[] = "the format is empty";
constexpr char kValueEmpty[] = "the value is empty";

// A text that may not be empty: a file's name, a selector, an expression.
template <auto field, const char* whenEmpty>
std::optional<std::string> SetText(Command& command, const std::string& value)
{
    if (value.empty())
        return std::string(whenEmpty);
    FieldOf(command, field) = value;
    return {};
}

template <auto field>
std::optional<std::string> SwitchOn(Command& command, const std::string&)
{
    FieldOf(command, field) = true;
    return {};
}

// A network for the guard, which it switches on.
template <std::vector<guard::Network> Command::*nets>
std::optional<std::string> AddNetwork(Command& command, const std::string& value)
{
    auto parsed = guard::ParseNetwork(value);
    if (!parsed.network)
        return parsed.error;
    (command.*nets).push_back(*parsed.network);
    command.guard = true;
    return {};
}

template <Command::Action action>
std::optional<std::string> SetAction(Command& command, const std::string&)
{
    command.action = action;
    return {};
}

template <std::chrono::milliseconds Command::*field>
std::optional<std::string> SetSeconds(Command& command, const std::string& value)
{
    const auto seconds = ParseSeconds(value);
    if (!seconds)
        return Quoted(value) + " is not a number of seconds above 0";
    command.*field = *seconds;
    return {};
}

template <int Command::*field, int lowest, int highest>
std::optional<std::string> SetCount(Command& command, const std::string& value)
{
    const std::optional<int> count = ParseIntFrom(value, lowest, highest);
    if (!count)
        return Quoted(value) + " is not a whole number from " + std::to_string(lowest) + " to " +
               std::to_string(highest);
    command.*field = *count;
    return {};
}

// A CSS selector more, of those of a list of them.
template <std::vector<std::string> CaptureOptions::*selectors>
std::optional<std::string> AddSelector(Command& command, const std::string& value)
{
    if (value.empty())
        return "the selector is empty";
    (command.capture.*selectors).push_back(value);
    return {};
}

// An option given many times forgets its values.
template <auto values>
void Forget(CaptureOptions& page)
{
    (page.*values).clear();
}

// [HOST:]PORT, HOST an IP address ([...] around IPv6) and 127.0.0.1 unless given.
std::optional<std::string> SetListenAddress(Command& command, const std::string& value);
std::optional<std::string> SetSize(Command& command, const std::string& value);
std::optional<std::string> SetShard(Command& command, const std::string& value);
std::optional<std::string> SetDelay(Command& command, const std::string& value);
std::optional<std::string> SetScale(Command& command, const std::string& value);
std::optional<std::string> SetFullPage(Command& command, const std::string& value);
std::optional<std::string> SetQuality(Command& command, const std::string& value);
// "Name: value", the name a token of HTTP's, the value of one line.
std::optional<std::string> AddHeader(Command& command, const std::string& value);
std::optional<std::string> SetUserAgent(Command& command, const std::string& value);
std::optional<std::string> SetColorScheme(Command& command, const std::string& value);

}  // namespace request
