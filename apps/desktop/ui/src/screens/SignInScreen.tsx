export { SignInScreen } from '../account/SignInScreen';
