// The print and discovery services: their task bodies, handed to the service table by main.
#pragma once
