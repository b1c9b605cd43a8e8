ORDER FORM

Name: ______________________
Address: ___________________

Please send me the registered version.
