@ECHO OFF
ECHO Hello from the Vantrel demonstration!
