// The web interface: its task bodies, handed to the service table by main.
#pragma once
