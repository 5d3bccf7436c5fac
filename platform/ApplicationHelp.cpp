/*
 * Sends a topic to the help system together with the help file that is current at the moment of
 * the call.
 */
#include "Application.h"
#include "HelpIntfs.h"

bool TApplication::HelpTopic(const std::string &Topic) {
    GetHelpSystem()->ShowTopicHelp(Topic, CurrentHelpFile());
    return true;
}
