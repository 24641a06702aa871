#include "Controller.h"

void Controller::refreshCatalogue() {}
void Controller::fetchNews() {}
bool Controller::hasUnseenNews() const { return false; }
void Controller::markNewsSeen() {}
