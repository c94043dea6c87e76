#include "password/LoginCheck.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <security/pam_appl.h>
#include <string>
#include <vector>

using namespace amorella;

namespace {

// Answers PAM's questions from a script and keeps what it was asked and told.
class ScriptedConversation : public LoginConversation
{
public:
    std::optional<SecretBytes> ask(const std::string &question, bool echo) override
    {
        asked.push_back(question + (echo ? " [echo]" : ""));
        if (answers.empty())
            return std::nullopt;
        const std::string text = answers.front();
        answers.pop_front();
        SecretBytes answer(text.size() + 1);
        std::memcpy(answer.data(), text.data(), text.size());
        answer.setSize(text.size());
        return answer;
    }
    void tell(const std::string &message, bool error) override
    {
        told.push_back((error ? "error: " : "info: ") + message);
    }

    std::deque<std::string> answers;
    std::vector<std::string> asked;
    std::vector<std::string> told;
};

struct Exchange
{
    int status = -1;
    std::vector<std::string> replies; // "<none>" for a message without an answer
    bool repliesGiven = false;
};

// One call of the conversation function as a module makes it, the replies freed as PAM
// frees them.
Exchange Converse(LoginExchange &state, const std::vector<std::pair<int, std::string>> &messages,
                  bool withReplies = true)
{
    std::vector<pam_message> storage;
    for (const auto &[style, text] : messages)
        storage.push_back({style, text.c_str()});
    std::vector<const pam_message *> pointers;
    for (const pam_message &message : storage)
        pointers.push_back(&message);
    pam_response *replies = nullptr;
    Exchange exchange;
    exchange.status = LoginConverse(int(pointers.size()), pointers.data(),
                                    withReplies ? &replies : nullptr, &state);
    exchange.repliesGiven = replies != nullptr;
    if (replies) {
        for (size_t i = 0; i < messages.size(); ++i) {
            exchange.replies.push_back(replies[i].resp ? replies[i].resp : "<none>");
            std::free(replies[i].resp);
        }
        std::free(replies);
    }
    return exchange;
}

using Replies = std::vector<std::string>;

} // namespace

// The typed text answers the first password question; later ones, and questions whose
// answer shows, are put to the user; messages are told and get no answer.
TEST(LoginConverseTest, TypedTextFirstThenTheUser)
{
    ScriptedConversation user;
    user.answers = {"echoed", "123456"};
    LoginExchange state{"Secret", &user};

    Exchange first = Converse(state, {{PAM_TEXT_INFO, "Welcome"},
                                      {PAM_PROMPT_ECHO_ON, "Badge:"},
                                      {PAM_PROMPT_ECHO_OFF, "Password: "}});
    EXPECT_EQ(first.status, PAM_SUCCESS);
    EXPECT_EQ(first.replies, (Replies{"<none>", "echoed", "Secret"}));
    Exchange second =
        Converse(state, {{PAM_ERROR_MSG, "Code sent"}, {PAM_PROMPT_ECHO_OFF, "Code: "}});
    EXPECT_EQ(second.status, PAM_SUCCESS);
    EXPECT_EQ(second.replies, (Replies{"<none>", "123456"}));

    EXPECT_EQ(user.asked, (Replies{"Badge: [echo]", "Code: "}));
    EXPECT_EQ(user.told, (Replies{"info: Welcome", "error: Code sent"}));
    EXPECT_TRUE(state.typedGiven);
    EXPECT_FALSE(state.unanswered);
}

// pam_matrix tells its verdict with no room for replies at all.
TEST(LoginConverseTest, MessagesNeedNoRoomForReplies)
{
    ScriptedConversation user;
    LoginExchange state{"Secret", &user};
    const Exchange told = Converse(state, {{PAM_TEXT_INFO, "Authentication succeeded"}}, false);
    EXPECT_EQ(told.status, PAM_SUCCESS);
    EXPECT_EQ(user.told, (Replies{"info: Authentication succeeded"}));
}

// Whatever cannot be answered fails the conversation and hands PAM no replies.
TEST(LoginConverseTest, WhatCannotBeAnsweredFails)
{
    const struct
    {
        const char *what;
        std::vector<std::pair<int, std::string>> messages;
        bool withReplies;
        bool unanswered;
    } cases[] = {
        {"the user gave no answer",
         {{PAM_PROMPT_ECHO_OFF, "Password: "}, {PAM_PROMPT_ECHO_OFF, "Code: "}},
         true,
         true},
        {"a binary prompt", {{PAM_PROMPT_ECHO_OFF, "Password: "}, {7, "\x01"}}, true, false},
        {"a question and no room for its answer",
         {{PAM_PROMPT_ECHO_OFF, "Password: "}},
         false,
         false},
        {"no message", {}, true, false},
        {"too many messages",
         std::vector<std::pair<int, std::string>>(PAM_MAX_NUM_MSG + 1, {PAM_TEXT_INFO, "x"}), true,
         false},
    };
    for (const auto &c : cases) {
        ScriptedConversation user;
        LoginExchange state{"Secret", &user};
        const Exchange exchange = Converse(state, c.messages, c.withReplies);
        EXPECT_EQ(exchange.status, PAM_CONV_ERR) << c.what;
        EXPECT_FALSE(exchange.repliesGiven) << c.what;
        EXPECT_EQ(state.unanswered, c.unanswered) << c.what;
    }
}
