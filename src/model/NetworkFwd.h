// The classes of the network object model (Network.h), declared for headers that only name them.
#pragma once

namespace lumlog {

class KNetwork;
class KSite;
class KLUMLOG;
class KLUMLOGProfile;
class KLUMLOGJob;
class KPhoneEntry;
class KCommProfile;
class KWeb;

} // namespace lumlog
